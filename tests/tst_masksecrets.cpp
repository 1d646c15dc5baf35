#include "platform/MaskSecrets.h"

#include <QTest>

using Values = QHash<QByteArray, QByteArray>;

class TestMaskSecrets : public QObject
{
    Q_OBJECT

private slots:
    void masks_data();
    void masks();
};

void TestMaskSecrets::masks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Values>("values");
    QTest::addColumn<QByteArray>("expected");

    const Values key{{"KEY", "k3y/v+l u"}};
    QTest::newRow("as it is, each time")
        << QByteArray("Authorization: k3y/v+l u\nX-Again: k3y/v+l u") << key
        << QByteArray("Authorization: {secret:KEY}\nX-Again: {secret:KEY}");
    QTest::newRow("percent-encoded, upper and lower-case hex")
        << QByteArray("https://a.example/?key=k3y%2Fv%2Bl%20u&b=k3y%2fv%2bl%20u") << key
        << QByteArray("https://a.example/?key={secret:KEY}&b={secret:KEY}");
    QTest::newRow("several values")
        << QByteArray("id=app-1234&key=zzzz9999") << Values{{"ID", "app-1234"}, {"KEY", "zzzz9999"}}
        << QByteArray("id={secret:ID}&key={secret:KEY}");
    QTest::newRow("a value inside a longer one")
        << QByteArray("abcdefgh abcd") << Values{{"SHORT", "abcd"}, {"LONG", "abcdefgh"}}
        << QByteArray("{secret:LONG} {secret:SHORT}");
    QTest::newRow("a replacement is not searched again")
        << QByteArray("token-secret and secret") << Values{{"A", "token-secret"}, {"B", "secret"}}
        << QByteArray("{secret:A} and {secret:B}");
    QTest::newRow("values under four bytes are left")
        << QByteArray("key=abc, the abc of it") << Values{{"K", "abc"}}
        << QByteArray("key=abc, the abc of it");
    QTest::newRow("nothing to mask")
        << QByteArray("plain text") << Values{} << QByteArray("plain text");
    QTest::newRow("at both ends") << QByteArray("wxyz-wxyz") << Values{{"W", "wxyz"}}
                                  << QByteArray("{secret:W}-{secret:W}");
}

void TestMaskSecrets::masks()
{
    QFETCH(QByteArray, text);
    QFETCH(Values, values);
    QFETCH(QByteArray, expected);
    QCOMPARE(maskSecrets(text, values), expected);
}

QTEST_GUILESS_MAIN(TestMaskSecrets)
#include "tst_masksecrets.moc"
