/*
 * Tests the helpers that build run-folder paths under a save root and the one that deletes saved
 * runs from it. Each deletion case builds a tree in a temporary folder with makeTree, calls
 * deleteSavedPages on its "found" folder, and then compares two things with the row: the
 * DeleteOutcome returned, and the whole tree left behind as listed by treeBelow. Other tests cover
 * the path prefix, a repeated delete, an empty root, symbolic links and the message text for each
 * outcome.
 */
#include "results/SavedPagesFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates entries under base: a name ending in "/" is a folder, any other a
// file with a little content; parent folders are made as needed.
void makeTree(const QString &base, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path = base + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            // A failing QVERIFY here records the failure and returns from makeTree only, so the
            // calling test goes on and then fails on its own comparisons.
            QVERIFY(QDir().mkpath(path));
            continue;
        }
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html>page</html>");
    }
}

// Everything below base, folders marked with a final "/", sorted.
QStringList treeBelow(const QString &base)
{
    QStringList entries;
    // Hidden and system entries are included so that a leftover such as ".hidden" or a dangling
    // link shows up in the comparison instead of passing unseen.
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString name = QDir(base).relativeFilePath(info.filePath());
        // A link to a folder gets no "/", so an expected list can tell a linked folder from a real
        // one, as with "found/2" in linksAreNotFollowed.
        if (info.isDir() && !info.isSymLink())
            name += QLatin1Char('/');
        entries.append(name);
    }
    // The sort is by character code, so in the "other folders" row the expectation runs "found/",
    // "found/+2/", "found/-3/", "found/01/", and on to "found/5" and "found/notes.txt": '+' comes
    // before '-', then digits, then letters.
    entries.sort();
    return entries;
}

} // namespace

class TestSavedPagesFolder : public QObject
{
    Q_OBJECT

private slots:
    void prefix_data();
    void prefix();
    void deleteWalk_data();
    void deleteWalk();
    void secondDeleteFindsNothing();
    void emptyRootRefused();
    void linksAreNotFollowed();
    void messages_data();
    void messages();
};

void TestSavedPagesFolder::prefix_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("runFolder4");

    // The separator is the platform's, so on Unix the first row's prefix is "/tmp/found/" and on
    // Windows it ends in a backslash; a root that already ends in "/" keeps it and gains nothing.
    const QString sep = QDir::separator();
    QTest::newRow("no separator") << QStringLiteral("/tmp/found")
                                  << QStringLiteral("/tmp/found") + sep
                                  << QStringLiteral("/tmp/found") + sep + QStringLiteral("4");
    QTest::newRow("slash at the end")
        << QStringLiteral("/tmp/found/") << QStringLiteral("/tmp/found/")
        << QStringLiteral("/tmp/found/4");
    QTest::newRow("native separator at the end")
        << QStringLiteral("found") + sep << QStringLiteral("found") + sep
        << QStringLiteral("found") + sep + QStringLiteral("4");
}

void TestSavedPagesFolder::prefix()
{
    QFETCH(QString, root);
    QFETCH(QString, prefix);
    QFETCH(QString, runFolder4);

    // rootPrefix adds a separator only when the root lacks one at its end, and runFolderPath
    // appends the run number to that prefix, so "/tmp/found/" and 4 give "/tmp/found/4".
    QCOMPARE(rootPrefix(root), prefix);
    QCOMPARE(runFolderPath(root, 4), runFolder4);
}

void TestSavedPagesFolder::deleteWalk_data()
{
    QTest::addColumn<QStringList>("tree"); // below the temporary folder; the root is "found"
    QTest::addColumn<bool>("finalSeparator");
    QTest::addColumn<DeleteOutcome>("outcome");
    QTest::addColumn<QStringList>("left");

    // Runs 1, 2 and 4 with no run 3: a gap in the numbers does not end the deletion, and hidden
    // files inside a run folder go too.
    const QStringList gaps = {QStringLiteral("found/1/1.htm"), QStringLiteral("found/1/2.pdf"),
                              QStringLiteral("found/2/1.htm"), QStringLiteral("found/4/1.htm"),
                              QStringLiteral("found/4/.hidden")};
    QTest::newRow("folders 1, 2 and 4")
        << gaps << false << DeleteOutcome::AllDeleted << QStringList();
    // The same tree with a separator after the root must give the same result as without one.
    QTest::newRow("root with a final separator")
        << gaps << true << DeleteOutcome::AllDeleted << QStringList();
    // Manifests, including a name with an extra suffix after "run.json", are deleted along with
    // the pages of their run folder.
    QTest::newRow("manifests go with the pages")
        << QStringList{QStringLiteral("found/1/1.htm"), QStringLiteral("found/1/run.json"),
                       QStringLiteral("found/2/run.json.Xa12bc")}
        << false << DeleteOutcome::AllDeleted << QStringList();
    QTest::newRow("empty run folder") << QStringList{QStringLiteral("found/3/")} << false
                                      << DeleteOutcome::AllDeleted << QStringList();
    // With no run folders the root itself is removed, leaving nothing below the temporary folder,
    // and the outcome is AllDeleted.
    QTest::newRow("empty root goes at once") << QStringList{QStringLiteral("found/")} << false
                                             << DeleteOutcome::AllDeleted << QStringList();
    // The largest 32-bit signed number counts as a run number; one above it, in the "other
    // folders" row, does not.
    QTest::newRow("highest possible run number")
        << QStringList{QStringLiteral("found/1/a"), QStringLiteral("found/2147483647/a")} << false
        << DeleteOutcome::AllDeleted << QStringList();

    // Folder 1 goes, folder 2 loses its file but keeps "sub" and so stays, and folder 3 is left
    // whole: deletion stops at the first run folder it cannot empty, and the root stays.
    QTest::newRow("sub-folder stops the walk")
        << QStringList{QStringLiteral("found/1/1.htm"), QStringLiteral("found/2/1.htm"),
                       QStringLiteral("found/2/sub/keep.htm"), QStringLiteral("found/3/1.htm")}
        << false << DeleteOutcome::CantDeleteAll
        << QStringList{QStringLiteral("found/"),       QStringLiteral("found/2/"),
                       QStringLiteral("found/2/sub/"), QStringLiteral("found/2/sub/keep.htm"),
                       QStringLiteral("found/3/"),     QStringLiteral("found/3/1.htm")};
    // Only plain decimal names without a leading zero or sign, and within int range, are run
    // folders; "5" is a file, not a folder, and is kept. Run 1 is still deleted, so these entries
    // are skipped rather than stopping the walk, but they keep the root alive and make the outcome
    // CantDeleteAll.
    QTest::newRow("other folders and files are left alone")
        << QStringList{QStringLiteral("found/1/1.htm"),   QStringLiteral("found/01/a"),
                       QStringLiteral("found/+2/a"),      QStringLiteral("found/-3/a"),
                       QStringLiteral("found/4x/a"),      QStringLiteral("found/2147483648/a"),
                       QStringLiteral("found/notes.txt"), QStringLiteral("found/5")}
        << false << DeleteOutcome::CantDeleteAll
        << QStringList{QStringLiteral("found/"),
                       QStringLiteral("found/+2/"),
                       QStringLiteral("found/+2/a"),
                       QStringLiteral("found/-3/"),
                       QStringLiteral("found/-3/a"),
                       QStringLiteral("found/01/"),
                       QStringLiteral("found/01/a"),
                       QStringLiteral("found/2147483648/"),
                       QStringLiteral("found/2147483648/a"),
                       QStringLiteral("found/4x/"),
                       QStringLiteral("found/4x/a"),
                       QStringLiteral("found/5"),
                       QStringLiteral("found/notes.txt")};
    // An absent root does not count as everything deleted.
    QTest::newRow("missing root") << QStringList() << false << DeleteOutcome::CantDeleteAll
                                  << QStringList();
}

void TestSavedPagesFolder::deleteWalk()
{
    QFETCH(QStringList, tree);
    QFETCH(bool, finalSeparator);
    QFETCH(DeleteOutcome, outcome);
    QFETCH(QStringList, left);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    makeTree(base.path(), tree);

    // The root is passed as a plain path string, with a native separator added in one row, so that
    // both spellings are checked.
    QString root = base.filePath(QStringLiteral("found"));
    if (finalSeparator)
        root += QDir::separator();
    QCOMPARE(deleteSavedPages(root), outcome);
    QCOMPARE(treeBelow(base.path()), left);
}

void TestSavedPagesFolder::secondDeleteFindsNothing()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    makeTree(base.path(), {QStringLiteral("found/1/1.htm")});
    const QString root = base.filePath(QStringLiteral("found"));

    QCOMPARE(deleteSavedPages(root), DeleteOutcome::AllDeleted);
    // The first call removed the root, so the second finds none and reports CantDeleteAll, as for
    // a missing root.
    QCOMPARE(deleteSavedPages(root), DeleteOutcome::CantDeleteAll);
}

void TestSavedPagesFolder::emptyRootRefused()
{
    // Run from inside a folder holding a run-like folder, which must survive.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    makeTree(base.path(), {QStringLiteral("1/1.htm")});
    const QString previous = QDir::currentPath();
    // The working directory is switched so that an empty root read as the current folder would
    // reach "1"; it is put back before any comparison, because a failing QCOMPARE returns at once
    // and would leave it changed.
    QVERIFY(QDir::setCurrent(base.path()));

    const DeleteOutcome outcome = deleteSavedPages(QString());

    QVERIFY(QDir::setCurrent(previous));
    // An empty root is refused outright, and the run-like folder "1" in the working directory
    // keeps its page.
    QCOMPARE(outcome, DeleteOutcome::Refused);
    QCOMPARE(treeBelow(base.path()),
             (QStringList{QStringLiteral("1/"), QStringLiteral("1/1.htm")}));
}

void TestSavedPagesFolder::linksAreNotFollowed()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    makeTree(base.path(),
             {QStringLiteral("outside/page.htm"), QStringLiteral("outside/dir/page.htm"),
              QStringLiteral("found/1/1.htm"), QStringLiteral("found/3/")});
    const QString outside = base.filePath(QStringLiteral("outside"));
    // Links inside a run folder go as links; a link named like a run folder
    // is not a run folder at all.
    QVERIFY(QFile::link(outside + QStringLiteral("/page.htm"),
                        base.filePath(QStringLiteral("found/1/file-link"))));
    QVERIFY(QFile::link(outside + QStringLiteral("/dir"),
                        base.filePath(QStringLiteral("found/1/dir-link"))));
    // "found/2" is itself a link to a folder, so it is not a run folder and is left in place; run
    // 3 holds only a dangling link.
    QVERIFY(
        QFile::link(outside + QStringLiteral("/dir"), base.filePath(QStringLiteral("found/2"))));
    QVERIFY(QFile::link(base.filePath(QStringLiteral("nowhere")),
                        base.filePath(QStringLiteral("found/3/broken-link"))));

    // Run 1 is removed together with its two links while their targets under "outside" stay
    // intact, and run 3 goes with its broken link; the leftover link "found/2" keeps the root,
    // hence CantDeleteAll.
    QCOMPARE(deleteSavedPages(base.filePath(QStringLiteral("found"))),
             DeleteOutcome::CantDeleteAll);
    QCOMPARE(
        treeBelow(base.path()),
        (QStringList{QStringLiteral("found/"), QStringLiteral("found/2"),
                     QStringLiteral("outside/"), QStringLiteral("outside/dir/"),
                     QStringLiteral("outside/dir/page.htm"), QStringLiteral("outside/page.htm")}));
}

void TestSavedPagesFolder::messages_data()
{
    QTest::addColumn<DeleteOutcome>("outcome");
    QTest::addColumn<QString>("message");

    QTest::newRow("all") << DeleteOutcome::AllDeleted << QStringLiteral("All files deleted");
    QTest::newRow("not all") << DeleteOutcome::CantDeleteAll
                             << QStringLiteral("Can't delete all files");
    QTest::newRow("refused") << DeleteOutcome::Refused
                             << QStringLiteral("Root save directory is empty");
}

void TestSavedPagesFolder::messages()
{
    QFETCH(DeleteOutcome, outcome);
    QFETCH(QString, message);

    // Each outcome maps to one fixed user-facing sentence; Refused is reported as an empty root
    // save directory.
    QCOMPARE(deleteOutcomeMessage(outcome), message);
}

QTEST_GUILESS_MAIN(TestSavedPagesFolder)
#include "tst_savedpagesfolder.moc"
