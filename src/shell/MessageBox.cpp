/*
 * Shows plain-text message boxes captioned with the application name: information with OK alone,
 * question with Yes and No, defaulting to No. In test mode no box is shown; show records the text
 * and returns the next queued answer.
 */
#include "shell/MessageBox.h"

#include "shell/WidgetLook.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QList>
#include <QSpacerItem>

namespace {

struct TestMode
{
    bool on = false;
    QList<QMessageBox::StandardButton> answers;
    QStringList texts;
};

TestMode &testMode()
{
    static TestMode mode;
    return mode;
}

QMessageBox::StandardButton answer(const QString &text, QMessageBox::StandardButton fallback)
{
    TestMode &mode = testMode();
    mode.texts.append(text);
    // Answers are used first in, first out; with none left the default button is returned, OK for
    // information and No for question.
    return mode.answers.isEmpty() ? fallback : mode.answers.takeFirst();
}

QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                 QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton)
{
    if (testMode().on)
        return answer(text, defaultButton);
    QMessageBox box(icon, QGuiApplication::applicationName(), text, buttons, parent);
    // Messages name files, links and engines: none of them is markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // A box sizes itself by its text; a short text would cut its caption.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(captionWidth(box.windowTitle()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

void MessageBox::information(QWidget *parent, const QString &text)
{
    show(parent, QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton MessageBox::question(QWidget *parent, const QString &text)
{
    return show(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No);
}

void MessageBox::setTestMode(bool on)
{
    // Each switch, on or off, drops queued answers and recorded texts, so answers must be queued
    // after test mode is turned on.
    testMode() = TestMode{on, {}, {}};
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    testMode().answers.append(answer);
}

QStringList MessageBox::recordedTexts()
{
    return testMode().texts;
}

void MessageBox::clearRecordedTexts()
{
    testMode().texts.clear();
}
