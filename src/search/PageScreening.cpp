#include "search/PageScreening.h"

#include "platform/Below33.h"
#include "platform/WholeNumber.h"
#include "results/RunFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

bool isPlainExtension(QByteArrayView extension)
{
    if (extension.size() > 10)
        return false;
    for (char c : extension) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            return false;
    }
    return true;
}

// Extensions that a file manager runs, installs or hands to a script host on
// a double-click, on Windows, Linux or macOS: a saved page must not become a
// program the user starts by opening it.
bool isRunnableExtension(QByteArrayView extension)
{
    static const QList<QByteArray> runnable = [] {
        QList<QByteArray> list{
            // Windows programs, installers and control panel items
            "exe", "com", "scr", "pif", "cpl", "dll", "ocx", "sys", "drv", "msi", "msp", "mst",
            "msc", "msix", "appx", "application", "gadget", "xbap", "inf", "reg",
            // Windows script hosts and shells
            "bat", "cmd", "btm", "vb", "vbs", "vbe", "js", "jse", "ws", "wsf", "wsc", "wsh", "sct",
            "hta", "ps1", "ps1xml", "ps2", "ps2xml", "psc1", "psc2", "psd1", "psm1", "msh", "msh1",
            "msh2", "mshxml", "msh1xml", "msh2xml",
            // Windows shortcuts, help files and disk images that open or mount
            "lnk", "url", "scf", "shb", "shs", "chm", "hlp", "iso", "img", "vhd", "vhdx",
            // Office files that carry macros, and Access databases
            "docm", "dotm", "xlsm", "xltm", "xlam", "xll", "pptm", "potm", "ppam", "ppsm", "sldm",
            "mdb", "mde", "accde", "ade", "adp",
            // Cross-platform interpreters and runtimes
            "jar", "jnlp", "py", "pyc", "pyo", "pyw", "pyz", "pl", "rb", "lua", "tcl",
            // Linux and Unix shells, launchers and packages
            "sh", "bash", "zsh", "ksh", "csh", "tcsh", "fish", "run", "bin", "out", "elf", "so",
            "desktop", "appimage", "deb", "rpm", "snap", "flatpak", "flatpakref", "kwinscript",
            // macOS applications, installers, scripts and launchers
            "app", "command", "tool", "pkg", "mpkg", "dmg", "scpt", "scptd", "applescript",
            "workflow", "action", "terminal", "fileloc", "inetloc", "webloc", "dylib", "kext",
            "prefpane", "osax"};
        std::sort(list.begin(), list.end());
        return list;
    }();
    const QByteArray lower = extension.toByteArray().toLower();
    return std::binary_search(runnable.cbegin(), runnable.cend(), lower);
}

} // namespace

QByteArray sizeTextFromHeader(const QByteArray &header)
{
    static const QByteArray field = QByteArrayLiteral("content-length:");
    const qsizetype at = header.toLower().indexOf(field);
    if (at < 0)
        return QByteArrayLiteral("Unknown");
    QByteArray rest = header.mid(at + field.size());
    const qsizetype lineFeed = rest.indexOf('\n');
    if (lineFeed >= 0)
        rest.truncate(lineFeed + 1);
    rest = trimmedBelow33(rest).toByteArray();
    if (rest == "0")
        return QByteArrayLiteral("Unknown");
    return rest;
}

bool shouldDownload(const QByteArray &sizeText, const SizeLimits &limits)
{
    if (sizeText == "Unknown")
        return limits.unknownSize;
    const std::optional<qint32> bytes = readWholeNumber(sizeText);
    const qint32 pageKb = bytes ? *bytes / 1024 : -1;
    if (limits.minChecked && !(readWholeNumber(limits.minKb, -1) < pageKb))
        return false;
    if (limits.maxChecked && !(pageKb < readWholeNumber(limits.maxKb, -1)))
        return false;
    return true;
}

qint64 maxPageBytes(const SizeLimits &limits)
{
    if (!limits.maxChecked)
        return -1;
    const qint64 maxKb = readWholeNumber(limits.maxKb, -1);
    return maxKb > 0 ? maxKb * 1024 - 1 : 0;
}

QByteArray failureReason(HttpError error, qint64 bodyCap)
{
    QByteArray cap;
    if (error == HttpError::BodyTooLarge) {
        constexpr qint64 mebibyte = 1024 * 1024;
        if (bodyCap > 0 && bodyCap % mebibyte == 0)
            cap = QByteArray::number(bodyCap / mebibyte) + " MiB";
        else
            cap = QByteArray::number(bodyCap) + " bytes";
    }
    return HttpErrors::filled(HttpErrors::words(error).rowWords, cap);
}

QByteArray savedPageExtension(const QByteArray &link, bool forceHtml)
{
    static const QByteArray html = QByteArrayLiteral(".htm");
    if (forceHtml)
        return html;
    const qsizetype dot = link.lastIndexOf('.');
    if (dot < 0)
        return {};
    const QByteArray extension = link.mid(dot);
    if (extension.contains('\\') || extension.contains(':'))
        return {};
    const QByteArrayView name = QByteArrayView(extension).sliced(1);
    return isPlainExtension(name) && !isRunnableExtension(name) ? extension : html;
}
