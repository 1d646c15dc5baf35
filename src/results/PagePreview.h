#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The preview pane shows a saved page either as its visible text or as the
// list of its src/href values. Every step below runs in time linear in the
// page's size, so a large page cannot stall the window.

// The pane's lines for a saved file: the page text is read, turned into text
// or links, and decoded for display. The GUI only has to show these lines.
QStringList previewLines(const QByteArray &fileBytes, bool linksMode);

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

// The encoding to show a page in: "UTF-8" when its bytes are valid UTF-8,
// else the charset declared in one of its meta tags when it can be decoded,
// else "windows-1252".
QByteArray pageEncoding(QByteArrayView pageBytes);

// Bytes decoded with an encoding named by pageEncoding.
QString decodeWithEncoding(QByteArrayView bytes, const QByteArray &encoding);

// A page's bytes decoded for display, by pageEncoding.
QString decodePage(const QByteArray &bytes);
