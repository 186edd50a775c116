// The device store script ("sdk.ncm.dev_storage") on the host's timer
// passes at chosen ticks: a device is listed from its answer until between
// 30 and 40 s after its last one, keyed by serial number and address.

#include "testkit.h"

#include "qlink_host.h"
#include "scriptentry.h"

#include <lua.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


// Boots a small Lua entry script that forwards to the device store, then checks how long pushed
// devices stay listed and what makes two entries distinct. A Store object owns the environment:
// its constructor loads the script and runs the first pass at tick 0, runTo moves the tick on, and
// push and list call the script's globals directly between passes. Time is the tick handed to each
// pass, so 40 s of it go by as fast as the passes run. Each test row builds its own Store, so
// devices and ticks start afresh.
extern "C" int luaopen_cjson(lua_State *L);

namespace {

const char kEntry[] = "local store = require('sdk.ncm.dev_storage')\n"
                      "function setup() return 0 end\n"
                      "function init() return store.init() end\n"
                      "function quit() return store.quit() end\n"
                      "function push(ip, sn) store.push(ip, sn, {m = 'x'}) return 0 end\n"
                      "function list() return store.get_json() end\n";

void preload(lua_State *L)
{
    // Creates the preload table if it is missing and leaves it on the stack; the final pop takes
    // it off again, so the hook returns with the stack as it found it.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, &luaopen_cjson);
    lua_setfield(L, -2, "cjson");
    lua_pop(L, 1);
}

class Store
{
public:
    Store()
    {
        QlinkTest::setEntryScript(kEntry);
        m_env = qlink_env_create(&QlinkTest::lookupWithEntry);
        // The hook has to be in place before the bootstrap, since that may already require cjson.
        // If a step fails, m_ready stays false and the tests stop at their ready() check.
        if (m_env && qlink_env_add_preload_hook(m_env, &preload) == 0 && qlink_env_bootstrap(m_env, "test.entry") == 0) {
            qlink_env_set_tick(m_env, 0);
            qlink_env_call(m_env, QLINK_ENTRY_INIT, "", nullptr);
            qlink_env_timer_pass(m_env, 0, 1);
            m_ready = true;
        }
    }
    ~Store()
    {
        qlink_env_call(m_env, QLINK_ENTRY_QUIT, nullptr, nullptr);
        qlink_env_destroy(m_env);
    }
    bool ready() const { return m_ready; }
    // Timer passes every 100 ms up to tick.
    void runTo(std::uint32_t tick)
    {
        // Only whole steps are taken: from 0, runTo(250) stops at 200. A tick already reached runs
        // no pass.
        while (m_tick + 100 <= tick) {
            m_tick += 100;
            qlink_env_timer_pass(m_env, m_tick, 0);
        }
    }
    void push(const char *ip, const char *sn)
    {
        lua_State *L = qlink_env_state(m_env);
        lua_getglobal(L, "push");
        lua_pushstring(L, ip);
        lua_pushstring(L, sn);
        // One value is left either way, the function's result or the error message, so the single
        // pop balances the stack.
        lua_pcall(L, 2, 1, 0);
        lua_pop(L, 1);
    }
    QString list()
    {
        lua_State *L = qlink_env_state(m_env);
        lua_getglobal(L, "list");
        QString text;
        // A failed call gives a null QString, which matches neither "{}" nor a device list.
        if (lua_pcall(L, 0, 1, 0) == LUA_OK)
            text = QString::fromUtf8(lua_tostring(L, -1));
        lua_pop(L, 1);
        return text;
    }
    std::uint32_t tick() const { return m_tick; }

private:
    clua_env *m_env = nullptr;
    bool m_ready = false;
    std::uint32_t m_tick = 0;
};

} // namespace

class TestQlinkDevStorage : public QObject
{
    Q_OBJECT

private slots:
    // Answers at a few phases of the 10 s sweep: gone 30 to 40 s after the last.
    void window_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::newRow("right after a sweep") << QList<int>{100};
        QTest::newRow("mid-way") << QList<int>{5000};
        QTest::newRow("right before a sweep") << QList<int>{9900};
        // The gaps of 24 s and 22 s are shorter than the 30 s minimum, so the entry outlives each
        // of them and its time counts from 47000.
        QTest::newRow("answered again") << QList<int>{1000, 25000, 47000};
    }

    void window()
    {
        QFETCH(QList<int>, answers);
        Store store;
        QVERIFY(store.ready());
        // An empty Lua table is encoded as an object, so an empty store reads {} and not [].
        QCOMPARE(store.list(), QStringLiteral("{}"));
        for (int at : answers) {
            store.runTo(std::uint32_t(at));
            store.push("127.0.0.1", "SN1");
        }
        const std::uint32_t last = std::uint32_t(answers.last());
        store.runTo(last + 29900);
        const QJsonArray listed = QJsonDocument::fromJson(store.list().toUtf8()).array();
        QCOMPARE(listed, (QJsonArray{QJsonObject{{"ip", "127.0.0.1"}, {"sn", "SN1"}, {"discover", QJsonObject{{"m", "x"}}}}}));
        // The 50 s bound ends the loop if the device is never dropped; the range check below then
        // fails.
        while (store.list() != QLatin1String("{}") && store.tick() < last + 50000)
            store.runTo(store.tick() + 100);
        // The extra 100 ms is one pass: with the last answer at 5000, the device must vanish
        // between 35000 and 45100.
        QVERIFY2(store.tick() >= last + 30000 && store.tick() <= last + 40100, qPrintable(QString::number(store.tick() - last)));
    }

    // One entry per serial number and address.
    void keys()
    {
        Store store;
        QVERIFY(store.ready());
        store.runTo(1000);
        store.push("127.0.0.1", "SN1");
        store.push("127.0.0.1", "SN1");
        store.push("127.0.0.2", "SN1");
        store.push("127.0.0.1", "SN2");
        // The second push repeats the first and adds nothing; the other two differ in address or
        // in serial number, which makes three.
        QCOMPARE(QJsonDocument::fromJson(store.list().toUtf8()).array().size(), 3);
    }
};

TV_TEST_MAIN(TestQlinkDevStorage)
#include "tst_qlink_devstorage.moc"
