#include "shell/TfrmHelp.h"

#include "shell/Desktop.h"
#include "shell/Pictures.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

TfrmHelp::TfrmHelp(QWidget *parent) : QDialog(parent)
{
    // A resource in a static library is registered by its first user.
    [[maybe_unused]] static const bool registered = [] {
        Q_INIT_RESOURCE(help);
        return true;
    }();
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Korvanel help"));
    setWindowIcon(programIcon());
    // Read beside the main window, not in its way.
    setModal(false);

    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("tbHelp"));
    m_text->setOpenLinks(false);
    connect(m_text, &QTextBrowser::anchorClicked, this, &TfrmHelp::followLink);
    // Relative pictures are found beside the README.
    m_text->setSource(QUrl(readmeSource()), QTextDocument::MarkdownResource);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    resize(820, 640);
}

QString TfrmHelp::readmeSource()
{
    return QStringLiteral("qrc:/help/README.md");
}

void TfrmHelp::followLink(const QUrl &link)
{
    if (link.scheme() == QLatin1String("http") || link.scheme() == QLatin1String("https") ||
        link.scheme() == QLatin1String("mailto")) {
        Desktop::open(link.toString());
        return;
    }
    // A place in the README itself.
    if (link.hasFragment() && (link.isRelative() || link.scheme() == QLatin1String("qrc")))
        m_text->scrollToAnchor(link.fragment());
}
