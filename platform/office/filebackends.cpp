// "word.Application"/"kwps.Application" over DocxDocument, and
// "Excel.Application", which only shows saved workbooks. The desktop's
// viewer stands for the office application's window: a saved file is shown
// with QDesktopServices::openUrl.

#include "axnode.h"
#include "docxdocument.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace Office {

namespace {

// WordState needs only the name, since a shared_ptr member accepts a type that is defined later.
class WordDocumentNode;

// What the nodes of one Word application share. Documents puts the active document here, SaveAs
// leaves the saved path, and setting Visible picks that path up to show the file.
struct WordState
{
    // Owning in this direction only; the document points back weakly, as two owning pointers would
    // keep each other alive for good.
    std::shared_ptr<WordDocumentNode> active;
    // Empty when no saved file is waiting to be shown.
    QString savedPath;
    bool visible = false;
};

// Refuses everything, in the form AxNode defines for failure. The nodes below override just the
// members they serve, so an unsupported member fails and does not pass for done.
class FileNode : public AxNode
{
public:
    AxNodePtr query(const QString &, const QVariantList &) override { return nullptr; }
    QVariant call(const QString &, const QVariantList &) override { return {}; }
    bool setProperty(const QString &, const QVariant &) override { return false; }
};

// Stands for a place in the document. Setting "Text" queues the text for the next save, and
// callers also pass this node as an argument to say where a picture or table goes.
class BookmarkRangeNode : public FileNode
{
public:
    BookmarkRangeNode(std::shared_ptr<DocxDocument> document, QString bookmark)
        : m_document(std::move(document)), m_bookmark(std::move(bookmark))
    {
    }
    bool setProperty(const QString &name, const QVariant &value) override
    {
        if (name != QLatin1String("Text"))
            return false;
        m_document->setBookmarkText(m_bookmark, value.toString());
        return true;
    }
    QString bookmark() const { return m_bookmark; }

private:
    std::shared_ptr<DocxDocument> m_document;
    QString m_bookmark;
};

// Made only for names that the template has; WordDocumentNode checks this before creating one.
class BookmarkNode : public FileNode
{
public:
    BookmarkNode(std::shared_ptr<DocxDocument> document, QString name)
        : m_document(std::move(document)), m_name(std::move(name))
    {
    }
    AxNodePtr query(const QString &member, const QVariantList &) override
    {
        if (member == QLatin1String("Range"))
            return std::make_shared<BookmarkRangeNode>(m_document, m_name);
        return nullptr;
    }
    QVariant call(const QString &member, const QVariantList &) override
    {
        // Accepted so that callers can go on, but there is no selection and nothing changes.
        return member == QLatin1String("Select(void)") ? QVariant(true) : QVariant();
    }

private:
    std::shared_ptr<DocxDocument> m_document;
    QString m_name;
};

// Reads the bookmark name out of a range passed as an argument. A value holding no node, or a node
// of another kind, gives an empty name, which the callers refuse.
QString bookmarkOf(const QVariant &range)
{
    const auto node = std::dynamic_pointer_cast<BookmarkRangeNode>(range.value<AxNodePtr>());
    return node ? node->bookmark() : QString();
}

class InlineShapesNode : public FileNode
{
public:
    explicit InlineShapesNode(std::shared_ptr<DocxDocument> document) : m_document(std::move(document)) {}
    QVariant call(const QString &member, const QVariantList &args) override
    {
        // Argument 0 is the picture's path and argument 3 the range to place it at; the two
        // between are ignored.
        if (member != QLatin1String("AddPicture(const QString&, QVariant, QVariant ,QVariant)") || args.size() < 4)
            return {};
        const QString bookmark = bookmarkOf(args.at(3));
        QFile file(args.at(0).toString());
        // The size is tested before the file is read, so an oversized file never gets into memory.
        // A missing file has size 0, passes that test and then fails to open.
        if (bookmark.isEmpty() || file.size() > ZipPackage::kMaxEntryBytes || !file.open(QIODevice::ReadOnly))
            return {};
        return m_document->addPicture(bookmark, file.readAll()) ? QVariant(true) : QVariant();
    }

private:
    std::shared_ptr<DocxDocument> m_document;
};

// One class plays three roles for the same cell. A Range takes the text and hands out the other
// two, ParagraphFormat takes the alignment and Font the size. The kind is checked with each
// member, so a Font cannot set text, for example.
class CellPartNode : public FileNode
{
public:
    enum Kind { Range, ParagraphFormat, Font };
    CellPartNode(std::shared_ptr<DocxTable> table, int row, int column, Kind kind)
        : m_table(std::move(table)), m_row(row), m_column(column), m_kind(kind)
    {
    }
    AxNodePtr query(const QString &member, const QVariantList &) override
    {
        if (m_kind != Range)
            return nullptr;
        if (member == QLatin1String("ParagraphFormat"))
            return std::make_shared<CellPartNode>(m_table, m_row, m_column, ParagraphFormat);
        if (member == QLatin1String("Font"))
            return std::make_shared<CellPartNode>(m_table, m_row, m_column, Font);
        return nullptr;
    }
    QVariant call(const QString &member, const QVariantList &args) override
    {
        if (m_kind != Range || member != QLatin1String("SetText(QString)") || args.isEmpty())
            return {};
        m_table->setText(m_row, m_column, args.at(0).toString());
        return true;
    }
    bool setProperty(const QString &name, const QVariant &value) override
    {
        // Centring is the only alignment served. Other values return false and leave the cell as
        // it is, so a centred cell stays centred.
        if (m_kind == ParagraphFormat && name == QLatin1String("Alignment")) {
            // The enumeration's name or its value (1 is centred).
            const bool centred = value.toString() == QLatin1String("wdAlignParagraphCenter") || value.toString() == QLatin1String("1");
            if (centred)
                m_table->setCentred(m_row, m_column);
            return centred;
        }
        if (m_kind == Font && name == QLatin1String("Size")) {
            bool ok = false;
            const double points = value.toDouble(&ok);
            // 1638 points is Word's largest font size. The table keeps half points, so 10.5 is
            // stored as 21.
            if (!ok || points <= 0 || points > 1638)
                return false;
            m_table->setPointSize(m_row, m_column, points);
            return true;
        }
        return false;
    }

private:
    std::shared_ptr<DocxTable> m_table;
    int m_row;
    int m_column;
    Kind m_kind;
};

// A step between table and range with no effect of its own; it carries the cell's position on to
// the range.
class CellNode : public FileNode
{
public:
    CellNode(std::shared_ptr<DocxTable> table, int row, int column)
        : m_table(std::move(table)), m_row(row), m_column(column)
    {
    }
    AxNodePtr query(const QString &member, const QVariantList &) override
    {
        if (member == QLatin1String("Range"))
            return std::make_shared<CellPartNode>(m_table, m_row, m_column, CellPartNode::Range);
        return nullptr;
    }

private:
    std::shared_ptr<DocxTable> m_table;
    int m_row;
    int m_column;
};

class TableNode : public FileNode
{
public:
    explicit TableNode(std::shared_ptr<DocxTable> table) : m_table(std::move(table)) {}
    AxNodePtr query(const QString &member, const QVariantList &args) override
    {
        if (member != QLatin1String("Cell(int, int)") || args.size() < 2)
            return nullptr;
        const int row = args.at(0).toInt();
        const int column = args.at(1).toInt();
        // Rows and columns count from 1. An argument that is no number converts to 0 and is
        // refused here as well.
        if (!m_table->hasCell(row, column))
            return nullptr;
        return std::make_shared<CellNode>(m_table, row, column);
    }
    bool setProperty(const QString &name, const QVariant &value) override
    {
        if (name != QLatin1String("Style"))
            return false;
        // The name is not checked here; it is looked up in the template's styles when the document
        // is saved.
        m_table->setStyleName(value.toString());
        return true;
    }

private:
    std::shared_ptr<DocxTable> m_table;
};

class TablesNode : public FileNode
{
public:
    explicit TablesNode(std::shared_ptr<DocxDocument> document) : m_document(std::move(document)) {}
    AxNodePtr query(const QString &member, const QVariantList &args) override
    {
        // Uses the range, the row count and the column count; the signature's last two arguments
        // are ignored and may be left out.
        if (member != QLatin1String("Add(QAxObject*, int, int, QVariant&, QVariant&)") || args.size() < 3)
            return nullptr;
        const QString bookmark = bookmarkOf(args.at(0));
        const int rows = args.at(1).toInt();
        const int columns = args.at(2).toInt();
        // Word's own limits: 32,767 rows and 63 columns.
        if (bookmark.isEmpty() || rows < 1 || rows > 32767 || columns < 1 || columns > 63)
            return nullptr;
        // The node and the document share one table, so cells set through the node later still
        // reach the saved file.
        return std::make_shared<TableNode>(m_document->addTable(bookmark, rows, columns));
    }

private:
    std::shared_ptr<DocxDocument> m_document;
};

// Hands out nodes that all work on the same DocxDocument, so their edits gather there until SaveAs
// writes them.
class WordDocumentNode : public FileNode
{
public:
    WordDocumentNode(std::shared_ptr<DocxDocument> document, std::weak_ptr<WordState> state)
        : m_document(std::move(document)), m_state(std::move(state))
    {
    }
    AxNodePtr query(const QString &member, const QVariantList &args) override
    {
        if (member == QLatin1String("Bookmarks(QVariant)") && !args.isEmpty()) {
            const QString name = args.at(0).toString();
            // Null for an unknown name lets callers test whether the template has a bookmark.
            if (!m_document->hasBookmark(name))
                return nullptr;
            return std::make_shared<BookmarkNode>(m_document, name);
        }
        if (member == QLatin1String("InlineShapes"))
            return std::make_shared<InlineShapesNode>(m_document);
        if (member == QLatin1String("Tables"))
            return std::make_shared<TablesNode>(m_document);
        return nullptr;
    }
    QVariant call(const QString &member, const QVariantList &args) override
    {
        // 16: the default document format.
        if (member != QLatin1String("SaveAs(const QVariant&)") || args.size() < 2 || args.at(1).toInt() != 16)
            return {};
        const QString path = args.at(0).toString();
        if (!m_document->save(path))
            return {};
        // The application may already have been released while a caller still holds this document.
        // The file is saved all the same, but nothing is left to show it. The path is made
        // absolute because it is used later, when the working directory may differ.
        if (const auto state = m_state.lock())
            state->savedPath = QFileInfo(path).absoluteFilePath();
        return true;
    }

private:
    std::shared_ptr<DocxDocument> m_document;
    std::weak_ptr<WordState> m_state; // the application owns the state
};

class DocumentsNode : public FileNode
{
public:
    explicit DocumentsNode(std::shared_ptr<WordState> state) : m_state(std::move(state)) {}
    QVariant call(const QString &member, const QVariantList &args) override
    {
        if (member != QLatin1String("Add(QString)") || args.isEmpty())
            return {};
        auto document = std::make_shared<DocxDocument>();
        // When loading fails the previously active document stays active.
        if (!document->load(args.at(0).toString()))
            return {};
        // Replaces the active document; the former one lives on only while a caller still holds
        // it.
        m_state->active = std::make_shared<WordDocumentNode>(document, m_state);
        return true;
    }

private:
    std::shared_ptr<WordState> m_state;
};

// Each instance has its own WordState. The expected order is Documents and Add, then
// ActiveDocument, its edits and SaveAs, then Visible.
class WordApplicationNode : public FileNode
{
public:
    WordApplicationNode() : m_state(std::make_shared<WordState>()) {}
    AxNodePtr query(const QString &member, const QVariantList &) override
    {
        if (member == QLatin1String("Documents"))
            return std::make_shared<DocumentsNode>(m_state);
        // Null until a template has been added successfully.
        if (member == QLatin1String("ActiveDocument"))
            return m_state->active;
        return nullptr;
    }
    bool setProperty(const QString &name, const QVariant &value) override
    {
        if (name != QLatin1String("Visible"))
            return false;
        m_state->visible = value.toBool();
        // Showing happens at this moment only. A file saved while Visible is already true is
        // opened when the property is set to true again.
        if (m_state->visible && !m_state->savedPath.isEmpty()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(m_state->savedPath));
            // Cleared so that setting Visible again does not open the same file a second time.
            m_state->savedPath.clear();
        }
        return true;
    }

private:
    std::shared_ptr<WordState> m_state;
};

class WorkbooksNode : public FileNode
{
public:
    AxNodePtr query(const QString &member, const QVariantList &args) override
    {
        if (member != QLatin1String("Open(const QString&)") || args.isEmpty())
            return nullptr;
        const QFileInfo file(args.at(0).toString());
        // Refuses missing files and folders, so the viewer is asked only for an existing file.
        if (!file.isFile())
            return nullptr;
        QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
        // The workbook offers no members; being non-null, it tells the caller that the file was
        // found and handed to the viewer.
        return std::make_shared<FileNode>();
    }
};

class ExcelApplicationNode : public FileNode
{
public:
    AxNodePtr query(const QString &member, const QVariantList &) override
    {
        if (member == QLatin1String("Workbooks"))
            return std::make_shared<WorkbooksNode>();
        return nullptr;
    }
    bool setProperty(const QString &name, const QVariant &) override
    {
        // Accepted without effect, because opening the workbook already shows it.
        return name == QLatin1String("Visible");
    }
};

} // namespace

// Call this before any of these ProgIDs is created. It can be repeated, since registering an
// existing ProgID replaces it.
void registerFileBackends()
{
    // Both word processor ProgIDs use this one factory, and each call of it makes an application
    // with its own state.
    const AxFactory word = [] { return std::make_shared<WordApplicationNode>(); };
    registerControl(QStringLiteral("word.Application"), word);
    registerControl(QStringLiteral("kwps.Application"), word);
    registerControl(QStringLiteral("Excel.Application"), [] { return std::make_shared<ExcelApplicationNode>(); });
}

} // namespace Office
