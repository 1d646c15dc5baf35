#include "shell/InputQuery.h"

#include "shell/WidgetLook.h"

#include <QInputDialog>
#include <QLabel>
#include <optional>

namespace {

struct Answer
{
    QString text;
    bool ok = false;
};

std::optional<Answer> &nextAnswer()
{
    static std::optional<Answer> answer;
    return answer;
}

} // namespace

bool InputQuery(QWidget *parent, const QString &title, const QString &prompt, QString &value)
{
    if (nextAnswer()) {
        const Answer answer = *nextAnswer();
        nextAnswer().reset();
        if (answer.ok)
            value = answer.text;
        return answer.ok;
    }
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    // The dialog sizes itself by its contents: a prompt as wide as the
    // caption needs keeps the title whole.
    if (auto *label = dialog.findChild<QLabel *>()) {
        label->setMinimumWidth(captionWidth(title));
        // The prompt may name an engine of the engines file.
        label->setTextFormat(Qt::PlainText);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
}

void setNextInputQueryAnswer(const QString &text, bool ok)
{
    nextAnswer() = Answer{text, ok};
}
