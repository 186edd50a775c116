// A Qt generic plug-in that drives a running program by script, so a test
// can act inside the real program (double clicks, combo boxes, sliders,
// buttons) and read widget states and grabs back. Loaded with
//   QT_PLUGIN_PATH=<folder with generic/libtvuidriver.so>
//   QT_QPA_GENERIC_PLUGINS=tvuidriver
// and run from TV_UI_SCRIPT, one step per line ("#" comments):
//   wait <ms>
//   enabled <path>                wait until the widget is enabled and visible
//   dclick <path> <item text>     double click the item of a list view
//   combo <path> <item text>      choose the item (the user's currentTextChanged)
//   slider <path> <value>
//   check <path> <0|1>            click the button when its state differs
//   state <path> <file>           append "<path> enabled=.. visible=.. ..."
//   scene <path> <file>           append one line per item of a graphics view
//   grab <path> <file>            PNG of the widget
//   quit <code>                   close the windows and end the event loop
// A path is object names ("@<class name>" for a class) joined by "/": the
// first is looked up among all widgets, each next one among the previous
// one's descendants. A step that
// cannot act yet (widget missing, disabled, item not listed) is retried every
// 50 ms for at most kStepBoundMs; then the driver logs "tvuidriver: FAILED"
// and quits with code 3. Each done step logs "tvuidriver: ok <step>".
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGenericPlugin>
#include <QGraphicsItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

const int kStepBoundMs = 30000;
const int kRetryMs = 50;

bool matches(const QWidget *widget, const QString &name)
{
    if (name.startsWith(QLatin1Char('@')))
        return QLatin1String(widget->metaObject()->className()) == name.midRef(1);
    return widget->objectName() == name;
}

QWidget *findPath(const QString &path)
{
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return nullptr;
    QWidget *found = nullptr;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (matches(widget, names.first())) {
            found = widget;
            break;
        }
    }
    for (int i = 1; found && i < names.size(); ++i) {
        QWidget *child = nullptr;
        for (QWidget *candidate : found->findChildren<QWidget *>()) {
            if (matches(candidate, names.at(i))) {
                child = candidate;
                break;
            }
        }
        found = child;
    }
    return found;
}

void appendLine(const QString &file, const QString &line)
{
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Append))
        out.write(line.toUtf8() + '\n');
}

QString describe(const QString &path, QWidget *widget)
{
    QString line = QStringLiteral("%1 enabled=%2 visible=%3")
                       .arg(path)
                       .arg(widget->isEnabled() ? 1 : 0)
                       .arg(widget->isVisible() ? 1 : 0);
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        line += QStringLiteral(" checked=%1").arg(button->isChecked() ? 1 : 0);
    if (auto *slider = qobject_cast<QAbstractSlider *>(widget))
        line += QStringLiteral(" value=%1").arg(slider->value());
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        line += QStringLiteral(" current=%1 items=%2").arg(combo->currentText(), items.join('|'));
    }
    if (auto *list = qobject_cast<QListWidget *>(widget)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        line += QStringLiteral(" items=%1").arg(items.join('|'));
    }
    return line;
}

class Driver : public QObject
{
public:
    explicit Driver(const QStringList &steps) : m_steps(steps)
    {
        QTimer::singleShot(0, this, [this] { next(); });
    }

private:
    void next()
    {
        if (m_index >= m_steps.size())
            return;
        const QString step = m_steps.at(m_index).trimmed();
        if (step.isEmpty() || step.startsWith(QLatin1Char('#'))) {
            ++m_index;
            next();
            return;
        }
        if (!m_started.isValid())
            m_started.start();
        int delay = kRetryMs;
        if (run(step, &delay)) {
            qInfo().noquote() << "tvuidriver: ok" << step;
            ++m_index;
            m_started.invalidate();
            QTimer::singleShot(delay, this, [this] { next(); });
            return;
        }
        if (m_started.elapsed() > kStepBoundMs) {
            qWarning().noquote() << "tvuidriver: FAILED" << step;
            QApplication::closeAllWindows();
            QCoreApplication::exit(3);
            return;
        }
        QTimer::singleShot(kRetryMs, this, [this] { next(); });
    }

    // True when the step is done; delay is the pause before the next step.
    bool run(const QString &step, int *delay)
    {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString path = step.section(QLatin1Char(' '), 1, 1);
        const QString rest = step.section(QLatin1Char(' '), 2);
        if (verb == QLatin1String("wait")) {
            *delay = path.toInt();
            return true;
        }
        if (verb == QLatin1String("quit")) {
            QApplication::closeAllWindows();
            QCoreApplication::exit(path.toInt());
            return true;
        }
        QWidget *widget = findPath(path);
        if (!widget)
            return false;
        if (verb == QLatin1String("state")) {
            appendLine(rest, describe(path, widget));
            return true;
        }
        if (verb == QLatin1String("grab"))
            return widget->grab().save(rest, "PNG");
        if (verb == QLatin1String("scene")) {
            auto *view = qobject_cast<QGraphicsView *>(widget);
            if (!view)
                view = widget->findChild<QGraphicsView *>();
            if (!view || !view->scene())
                return false;
            for (QGraphicsItem *item : view->scene()->items()) {
                auto *object = dynamic_cast<QObject *>(item);
                const QRectF rect = item->sceneBoundingRect();
                appendLine(rest, QStringLiteral("item %1 type=%2 visible=%3 rect=%4,%5,%6,%7")
                                     .arg(object ? QString::fromLatin1(
                                                       object->metaObject()->className())
                                                 : QStringLiteral("-"))
                                     .arg(item->type())
                                     .arg(item->isVisible() ? 1 : 0)
                                     .arg(rect.x())
                                     .arg(rect.y())
                                     .arg(rect.width())
                                     .arg(rect.height()));
            }
            return true;
        }
        if (!widget->isEnabled() || !widget->isVisible())
            return false;
        if (verb == QLatin1String("enabled"))
            return true;
        if (verb == QLatin1String("dclick")) {
            auto *view = qobject_cast<QAbstractItemView *>(widget);
            if (!view || !view->model())
                return false;
            const QModelIndexList hits = view->model()->match(
                view->model()->index(0, 0), Qt::DisplayRole, rest, 1, Qt::MatchExactly);
            if (hits.isEmpty())
                return false;
            view->scrollTo(hits.first());
            const QPoint centre = view->visualRect(hits.first()).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
            return true;
        }
        if (verb == QLatin1String("combo")) {
            auto *combo = qobject_cast<QComboBox *>(widget);
            const int row = combo ? combo->findText(rest) : -1;
            if (row < 0)
                return false;
            combo->setCurrentIndex(row);
            return true;
        }
        if (verb == QLatin1String("slider")) {
            auto *slider = qobject_cast<QAbstractSlider *>(widget);
            if (!slider)
                return false;
            slider->setValue(rest.toInt());
            return true;
        }
        if (verb == QLatin1String("check")) {
            auto *button = qobject_cast<QAbstractButton *>(widget);
            if (!button)
                return false;
            if (button->isChecked() != (rest.toInt() != 0))
                button->click();
            return true;
        }
        qWarning().noquote() << "tvuidriver: unknown step" << step;
        return false;
    }

    QStringList m_steps;
    int m_index = 0;
    QElapsedTimer m_started;
};

} // namespace

class UiDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "uidriver.json")

public:
    QObject *create(const QString &, const QString &) override
    {
        QFile script(qEnvironmentVariable("TV_UI_SCRIPT"));
        if (!script.open(QIODevice::ReadOnly)) {
            qWarning() << "tvuidriver: no script" << script.fileName();
            return nullptr;
        }
        const QStringList steps = QString::fromUtf8(script.readAll()).split(QLatin1Char('\n'));
        return new Driver(steps);
    }
};

#include "uidriver.moc"
