#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// The program's message boxes, captioned with its title. Tests switch them to
// answer without showing anything.
class MessageBox
{
public:
    // A plain message with an OK button.
    static void information(QWidget *parent, const QString &text);
    // A confirmation with Yes and No; returns the button pressed.
    static QMessageBox::StandardButton question(QWidget *parent, const QString &text);

    // While on, no box is shown: each one's text is recorded and it returns
    // the next queued answer, or its own default (OK, No) when none is queued.
    static void setTestMode(bool on);
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static QStringList recordedTexts();
    static void clearRecordedTexts();
};
