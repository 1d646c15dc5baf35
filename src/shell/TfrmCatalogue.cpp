#include "shell/TfrmCatalogue.h"

#include "platform/TextCodec.h"
#include "shell/Desktop.h"
#include "shell/WidgetLook.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

TfrmCatalogue::TfrmCatalogue(QList<EnginePreset> presets, QWidget *parent)
    : QDialog(parent), m_presets(std::move(presets))
{
    setObjectName(QStringLiteral("frmCatalogue"));
    setWindowTitle(QStringLiteral("Add from catalogue"));
    useWindowFont(this);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lwPresets"));
    for (const EnginePreset &preset : m_presets)
        m_list->addItem(textFromBytes(preset.engine.name));
    m_list->setFixedWidth(m_list->sizeHintForColumn(0) + 2 * m_list->frameWidth() + 24);

    m_details = new QLabel(this);
    m_details->setObjectName(QStringLiteral("lbPresetDetails"));
    m_details->setTextFormat(Qt::RichText);
    m_details->setWordWrap(true);
    m_details->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_details->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_details->setMinimumWidth(360);
    // Through the desktop, as every other link the program opens.
    connect(m_details, &QLabel::linkActivated, this,
            [](const QString &link) { Desktop::openLink(link.toUtf8()); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Add…"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *panes = new QHBoxLayout;
    panes->addWidget(m_list);
    panes->addWidget(m_details, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(panes, 1);
    layout->addWidget(buttons);

    connect(m_list, &QListWidget::currentRowChanged, this, [this, buttons] {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(currentPreset() != nullptr);
        showDetails();
    });
    // Enter presses OK, the default button, on its own.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    if (!m_presets.isEmpty())
        m_list->setCurrentRow(0);
    else
        buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    resize(620, 360);
}

const EnginePreset *TfrmCatalogue::currentPreset() const
{
    const int row = m_list->currentRow();
    return row >= 0 && row < m_presets.size() ? &m_presets.at(row) : nullptr;
}

void TfrmCatalogue::showDetails()
{
    const EnginePreset *preset = currentPreset();
    if (!preset) {
        m_details->clear();
        return;
    }
    // The one word beside the name, the whole of it below.
    QString needs = QStringLiteral("needs ") + escaped(preset->needs);
    if (preset->needs == QLatin1String("key"))
        needs = QStringLiteral("needs a key");
    else if (preset->needs == QLatin1String("instance"))
        needs = QStringLiteral("needs an instance");
    m_details->setText(QStringLiteral("<p><b>%1</b> · %2</p><p>%3</p>"
                                      "<p><b>Needs:</b> %4</p>"
                                      "<p><b>Documentation:</b> <a href=\"%5\">%5</a></p>"
                                      "<p><b>Terms:</b> %6</p>")
                           .arg(escaped(textFromBytes(preset->engine.name)), needs,
                                escaped(preset->description), escaped(preset->needsText),
                                escaped(preset->documentation), escaped(preset->terms)));
}
