#include "shell/InputQuery.h"

#include <QInputDialog>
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
    bool ok = false;
    const QString entered =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = entered;
    return ok;
}

void setNextInputQueryAnswer(const QString &text, bool ok)
{
    nextAnswer() = Answer{text, ok};
}
