#pragma once

#include <QString>

class QWidget;

// A modal one-line input dialog with OK and Cancel. Returns whether OK was
// chosen; value holds the initial text and receives the entered one.
bool InputQuery(QWidget *parent, const QString &title, const QString &prompt, QString &value);

// Tests: the next dialog is not shown; it answers OK with this text, or
// Cancel when ok is false.
void setNextInputQueryAnswer(const QString &text, bool ok = true);
