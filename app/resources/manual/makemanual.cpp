// Builds the user manual's PDF from its HTML source:
//   tv_makemanual <source.html> <output.pdf>
// Run offscreen at build time (QT_QPA_PLATFORM=offscreen).
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>

// Reads the HTML into a QTextDocument, prints it to A4 pages through a QPdfWriter and lets a
// QSaveFile put the result in place only once it is complete. The base URL ends in a slash because
// relative links would otherwise resolve against the parent folder. The writer lives in an inner
// block so that it is gone before commit() closes the device it points to. Exit code 2 means wrong
// arguments, 1 a file that could not be read or written; a failed write leaves an earlier PDF as
// it was.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tv_makemanual <source.html> <output.pdf>\n");
        return 2;
    }
    QFile source(args.at(1));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tv_makemanual: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QTextDocument document;
    document.setBaseUrl(QUrl::fromLocalFile(QFileInfo(args.at(1)).absolutePath() + QLatin1Char('/')));
    document.setHtml(QString::fromUtf8(source.readAll()));

    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "tv_makemanual: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    {
        QPdfWriter pdf(&out);
        pdf.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        pdf.setCreator(QStringLiteral("Tessaview"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
        pdf.setResolution(300);
        document.print(&pdf);
    }
    if (!out.commit()) {
        std::fprintf(stderr, "tv_makemanual: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
