#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <memory>

class QFile;

// The preview pane shows a saved page either as its visible text or as the
// list of its src/href values. Every step below runs in time linear in the
// page's size, so a large page cannot stall the window.

// The pane's lines for a saved file: the page is read in its charset (the
// one its row tells, else the one its bytes tell, else the fallback), then
// turned into text or links. The GUI only has to show these lines.
QStringList previewLines(const QByteArray &fileBytes, bool linksMode,
                         const QByteArray &charset = {},
                         const QByteArray &fallback = "windows-1252");

// What the pane shows of a page too large to show whole: the first lines of
// previewLines, at most maxLines of them holding at most maxChars characters
// (the last line may end early), and whether anything was left out.
struct PreviewHead
{
    QStringList lines;
    bool cut = false;
};

// A text widget slows down with every line and character it holds; past
// these the pane shows only the head of a page.
inline constexpr qsizetype previewMaxLines = 10000;
inline constexpr qsizetype previewMaxChars = 512 * 1024;

// The line that ends a head with something left out.
inline constexpr QLatin1String previewCutNote(
    "[The page goes on: only its beginning is shown here. Open the page to see all of it.]");

// previewLines within the limits. Takes the file by value and lets go of it
// once the page text is read, so that a large page is not held twice; lines
// past the limits are neither decoded nor, in links mode, looked for.
PreviewHead previewHead(QByteArray fileBytes, bool linksMode, qsizetype maxLines = previewMaxLines,
                        qsizetype maxChars = previewMaxChars, const QByteArray &charset = {},
                        const QByteArray &fallback = "windows-1252");

// Files up to this size are quick enough to preview in one go.
inline constexpr qsizetype previewInOnePass = 1024 * 1024;

// previewHead cut into steps, so that a window can go on answering while a
// large page is read and worked through: each step() does one part of the
// work, a slice of the file or one pass over the page text.
class PreviewJob
{
public:
    // Opens the saved file at path; it is read a slice per step.
    PreviewJob(const QString &path, bool linksMode, qsizetype maxLines = previewMaxLines,
               qsizetype maxChars = previewMaxChars);
    // Works on a file already read.
    PreviewJob(QByteArray fileBytes, bool linksMode, qsizetype maxLines = previewMaxLines,
               qsizetype maxChars = previewMaxChars);
    ~PreviewJob();
    // The charset the page was read in when saved, and the one for a page
    // that tells none; set before the first step.
    void readAs(QByteArray charset, QByteArray fallback);
    PreviewJob(const PreviewJob &) = delete;
    PreviewJob &operator=(const PreviewJob &) = delete;

    QString path() const { return m_path; }
    bool linksMode() const { return m_linksMode; }
    qsizetype fileSize() const { return m_bytes.size(); }
    // Why the file could not be read; once set, there is nothing more to do.
    QString error() const { return m_error; }

    // Does the next part of the work; false once there is nothing left.
    bool step();
    // The head, once the steps are done.
    PreviewHead takeHead() { return std::move(m_head); }

private:
    enum class Stage
    {
        Reading,
        Encoding,
        Lines,
        Body,
        Scripts,
        Tags,
        BlankLines,
        Spaces,
        Head,
        Done
    };

    void finishReading();
    void makeHead();

    QString m_path;
    bool m_linksMode;
    qsizetype m_maxLines;
    qsizetype m_maxChars;
    Stage m_stage = Stage::Reading;
    std::unique_ptr<QFile> m_file;
    qsizetype m_read = 0;
    QByteArray m_bytes;
    QByteArray m_charset;
    QByteArray m_fallback = "windows-1252";
    QByteArray m_text;
    QString m_error;
    PreviewHead m_head;
};

// --- Reading ------------------------------------------------------------

// The file's lines, each followed by CR LF, the last one included; CR LF,
// lone CR and lone LF all end a line.
QByteArray readSavedPageText(const QByteArray &fileBytes);

// --- Text mode ----------------------------------------------------------

// Everything up to and including "<body" (any letter case) and the rest of
// that tag is dropped; without a body tag the text stays whole.
QByteArray cutBeforeBody(QByteArray text);

// Repeatedly deletes from the first "<script" to the first "</script" and the
// one byte after it, while the former stands before the latter. Exact case.
QByteArray removeScripts(QByteArray text);

// Deletes tags from a "<" to the first ">" after it, and every ">" that
// stands before a later "<". Stops at a "<" with no ">" after it and keeps the
// rest as it is.
QByteArray stripTags(QByteArray text);

// Deletes the first CR LF of every CR LF CR LF, so a run of blank lines
// shrinks to a single line break.
QByteArray collapseBlankLines(QByteArray text);

// "&nbsp;" and then "&nbsp" (exact case) become one space each.
QByteArray replaceNbsp(QByteArray text);

// All text-mode steps in order: body, scripts, tags, blank lines, spaces.
QByteArray previewText(QByteArray pageText);

// The text split at CR LF, lone CR and lone LF, without the lines that are
// empty or hold only bytes 0 to 32.
QByteArrayList visibleLines(const QByteArray &text);

// --- Links mode ---------------------------------------------------------

// The link of one tag ("<" to ">" inclusive), by the first marker of
// src=", href=", src=, href= (any letter case) that occurs in it; empty when
// there is none. A value without its closing quote or space runs to the end
// of the tag, ">" included.
QByteArray tagLink(QByteArrayView tag);

// The non-empty links of the page's tags, in page order; tags are cut out by
// the same rule as stripTags.
QByteArrayList pageLinks(const QByteArray &pageText);

// --- Decoding -----------------------------------------------------------

// A page's bytes for display, read as previewLines reads them.
QString decodePage(const QByteArray &bytes, QByteArrayView charset = {},
                   QByteArrayView fallback = "windows-1252");
