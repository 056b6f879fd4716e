// Another program offering data on the clipboard: `bytes` bytes (a JSON text
// padded with spaces) under a MIME type, held until the process is ended.
//
// clipboard_offer <mime type> <bytes>   prints "offered" once it owns the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    bool ok = false;
    const qsizetype bytes = args[2].toLongLong(&ok);
    if (!ok || bytes < 20)
        return 2;
    QByteArray data = R"({"audioMarks":[]})";
    data += QByteArray(bytes - data.size(), ' ');
    auto *mime = new QMimeData;
    mime->setData(args[1], data);
    QApplication::clipboard()->setMimeData(mime);
    QTextStream(stdout) << "offered\n";
    return app.exec();
}
