#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

class QFile;

// The pieces of the per-link step that need no network.

// The size text of a header: the Content-Length value as sent, or "Unknown"
// when the field is missing or holds "0".
QByteArray sizeTextFromHeader(const QByteArray &header);

struct SizeLimits
{
    bool unknownSize = true;
    bool minChecked = false;
    QByteArray minKb;
    bool maxChecked = false;
    QByteArray maxKb;
};

// Whether a page of this size text is downloaded under these limits. Both
// limits are strict and in whole kilobytes.
bool shouldDownload(const QByteArray &sizeText, const SizeLimits &limits);

// The largest body a download may bring under these limits: with the maximum
// ticked, one byte short of its kilobytes, since the limit is strict;
// otherwise -1, no limit of its own.
qint64 maxPageBytes(const SizeLimits &limits);

// Why a row has no page, in a few words, for a failed request.
QByteArray failureReason(HttpError error, qint64 bodyCap);

// The reason of a row whose step Stop cut short.
inline const QByteArray stoppedReason = QByteArrayLiteral("stopped");

// The extension a page from this link is saved with, dot included: ".htm"
// when forced, else the link's own when it is plain (letters and digits, at
// most ten) and not one that runs or installs when opened, empty when the link
// has none, and ".htm" for anything else, so that nothing from a link can
// reach the file name beyond its extension and no saved page is a program.
QByteArray savedPageExtension(const QByteArray &link, bool forceHtml);
