#pragma once

#include "engines/EngineCatalogue.h"

#include <QDialog>

class QLabel;
class QListWidget;

// The engines of today the program knows, one picked to be added: the list
// of their names beside what the picked one searches, what it needs, where
// its documentation is and its terms. A double-click picks as OK does.
class TfrmCatalogue : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmCatalogue(QList<EnginePreset> presets, QWidget *parent = nullptr);

    // The picked preset, or nullptr when none is.
    const EnginePreset *currentPreset() const;

private:
    void showDetails();

    const QList<EnginePreset> m_presets;
    QListWidget *m_list = nullptr;
    QLabel *m_details = nullptr;
};
