// The wireless link SDK's base library: map and index, lists, buffers,
// tagged values, host objects and named threads, as one table of cases.

#include "bufferrecord.h"
#include "hashes.h"
#include "hostobject.h"
#include "list.h"
#include "namedthread.h"
#include "optionkey.h"
#include "orderedmap.h"
#include "qlinkconstants.h"
#include "taggedvalue.h"

#include "testkit.h"

#include <QFile>

#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace qlink;

namespace {

// The cases use only the addresses of these elements: each serves as a distinct non-null pointer
// that shows which insert a returned value came from. The integers themselves are not compared.
int g_values[8];

// The length comes from strlen, so this helper suits plain text keys. Cases that need a null key,
// a null value or a length of their own call mapInsert directly.
int insertText(OrderedMap *map, const char *key, void *value)
{
    return mapInsert(map, key, std::int32_t(std::strlen(key)), value);
}

// Walks the next links from mapFirst, so it reports the map's overall order and not the bucket
// order. Each key is read by its stored length, not up to a terminator.
QStringList keysInOrder(const OrderedMap *map)
{
    QStringList keys;
    for (MapEntry *entry = mapFirst(map); entry; entry = entry->next)
        keys << QString::fromLatin1(entry->key, entry->keyLength);
    return keys;
}

// Two different keys of equal js fingerprint, found by search.
std::pair<std::string, std::string> equalFingerprintKeys()
{
    // Maps each fingerprint to the first key that produced it.
    std::unordered_map<std::uint32_t, std::string> seen;
    // The loop has no bound because a 32-bit fingerprint must repeat at the latest after 2^32 + 1
    // different keys. The key seen earlier is returned first.
    for (int i = 0;; ++i) {
        const std::string key = "key" + std::to_string(i);
        const std::uint32_t fingerprint = jsHash(key.data(), key.size());
        auto found = seen.find(fingerprint);
        if (found != seen.end())
            return {found->second, key};
        seen.emplace(fingerprint, key);
    }
}

void duplicateInsert()
{
    OrderedMap *map = mapCreate(16);
    QCOMPARE(insertText(map, "a", &g_values[0]), 0);
    QCOMPARE(insertText(map, "b", &g_values[1]), 0);
    QCOMPARE(insertText(map, "c", &g_values[2]), 0);
    // A duplicate answers -1, which keeps it apart from the 1 given for refused arguments in
    // refusedInserts.
    QCOMPARE(insertText(map, "b", &g_values[3]), -1);
    QCOMPARE(map->count, 3);
    QCOMPARE(keysInOrder(map), QStringList({"a", "b", "c"}));
    // The value is still the one from the first insert: the refused duplicate carried &g_values[3]
    // and must not replace it.
    QCOMPARE(mapFind(map, "b", 1)->value, static_cast<void *>(&g_values[1]));
    mapDestroy(map);
}

void emptyKey()
{
    OrderedMap *map = mapCreate(4);
    // A length of zero with a valid pointer is a real key. Only a null pointer counts as no key,
    // as refusedInserts checks.
    QCOMPARE(mapInsert(map, "", 0, &g_values[0]), 0);
    MapEntry *entry = mapFind(map, "", 0);
    QVERIFY(entry);
    QCOMPARE(entry->value, static_cast<void *>(&g_values[0]));
    QCOMPARE(entry->key[0], '\0');
    // With no bytes to mix in, both hashes must return their fixed starting values.
    QCOMPARE(jsHash("", 0), 1315423911u);
    QCOMPARE(dxHash("", 0), kDxSeedB);
    mapDestroy(map);
}

void refusedInserts()
{
    QCOMPARE(mapInsert(nullptr, "a", 1, &g_values[0]), 1);
    OrderedMap *map = mapCreate(0); // at least one bucket
    QVERIFY(map);
    QCOMPARE(map->bucketCount, 1);
    QCOMPARE(mapInsert(map, "a", 1, nullptr), 1);
    // The length says 3 although the key is null, so the refusal must come before any byte of the
    // key is read.
    QCOMPARE(mapInsert(map, nullptr, 3, &g_values[0]), 1);
    QCOMPARE(map->count, 0);
    mapDestroy(map);
}

void emptyMap()
{
    OrderedMap *map = mapCreate(8);
    QCOMPARE(mapTakeFirst(map), nullptr);
    // Removing a null entry from an empty map must return 1 and leave the count at zero.
    QCOMPARE(mapRemove(map, nullptr), 1);
    QCOMPARE(mapFind(map, "x", 1), nullptr);
    QCOMPARE(map->count, 0);
    QCOMPARE(mapTakeFirst(nullptr), nullptr);
    mapDestroy(map);
}

void orderThroughRemoval()
{
    // Five keys in three buckets means at least two share a chain, so the removals below also
    // relink chains.
    OrderedMap *map = mapCreate(3);
    const char *keys[] = {"one", "two", "three", "four", "five"};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(insertText(map, keys[i], &g_values[i]), 0);
    // Removing from the middle and then from the front leaves two, four and five, so both kinds of
    // unlinking are checked by one walk.
    QCOMPARE(mapRemove(map, mapFind(map, "three", 5)), 0);
    QCOMPARE(mapTakeFirst(map), static_cast<void *>(&g_values[0]));
    QCOMPARE(keysInOrder(map), QStringList({"two", "four", "five"}));
    QCOMPARE(mapFind(map, "three", 5), nullptr);
    QCOMPARE(mapFind(map, "one", 3), nullptr);
    // The index keeps its own count, which must follow the map: five inserts less one remove and
    // one take is 3.
    QCOMPARE(map->index->entryCount, 3u);
    QCOMPARE(insertText(map, "three", &g_values[2]), 0); // a removed key goes in again, at the end
    QCOMPARE(keysInOrder(map), QStringList({"two", "four", "five", "three"}));
    QCOMPARE(mapRemove(map, mapFind(map, "two", 3)), 0);
    QCOMPARE(mapRemove(map, mapFind(map, "four", 4)), 0);
    QCOMPARE(mapRemove(map, mapFind(map, "five", 4)), 0);
    // The result is 1 here, not 0, because this removal leaves the map empty.
    QCOMPARE(mapRemove(map, mapFind(map, "three", 5)), 1);
    QCOMPARE(mapFirst(map), nullptr);
    mapDestroy(map);
}

void equalFingerprints()
{
    const auto keys = equalFingerprintKeys();
    QVERIFY(keys.first != keys.second);
    // A single bucket puts both keys in one chain whatever their bucket hash, so only comparing
    // the keys themselves can tell them apart.
    OrderedMap *map = mapCreate(1);
    QCOMPARE(mapInsert(map, keys.first.data(), std::int32_t(keys.first.size()), &g_values[0]), 0);
    QCOMPARE(mapInsert(map, keys.second.data(), std::int32_t(keys.second.size()), &g_values[1]), 0);
    QCOMPARE(map->count, 2);
    MapEntry *first = mapFind(map, keys.first.data(), std::int32_t(keys.first.size()));
    MapEntry *second = mapFind(map, keys.second.data(), std::int32_t(keys.second.size()));
    QVERIFY(first && second && first != second);
    QCOMPARE(first->value, static_cast<void *>(&g_values[0]));
    QCOMPARE(second->value, static_cast<void *>(&g_values[1]));
    // The later key sits after the earlier one of the same fingerprint.
    QCOMPARE(map->index->buckets[0]->entry, first);
    // With the earlier key gone, a search for it still meets a node of the same fingerprint. It
    // must return null, not the other key's entry.
    QCOMPARE(mapRemove(map, first), 0);
    QCOMPARE(mapFind(map, keys.first.data(), std::int32_t(keys.first.size())), nullptr);
    QCOMPARE(mapFind(map, keys.second.data(), std::int32_t(keys.second.size())), second);
    mapDestroy(map);
}

void indexResults()
{
    OrderedMap *map = mapCreate(7);
    QCOMPARE(insertText(map, "k", &g_values[0]), 0);
    // The entry lives on the stack with its own value but the same key text, so the index has to
    // recognise it by key and not by address. It is refused, so the index never holds a pointer to
    // it.
    MapEntry twin{&g_values[1], nullptr, nullptr, 1, const_cast<char *>("k")};
    QCOMPARE(indexInsert(map->index, &twin), kIndexDuplicate);
    QCOMPARE(indexRemove(map->index, "absent", 6), nullptr);
    const std::uint32_t saved = map->index->entryCount;
    // Setting the count to its maximum reaches the full state without four billion inserts. The
    // key z is not in the index, so the result cannot come from the duplicate check.
    map->index->entryCount = 0xFFFFFFFFu;
    MapEntry other{&g_values[2], nullptr, nullptr, 1, const_cast<char *>("z")};
    QCOMPARE(indexInsert(map->index, &other), kIndexFull);
    // The true count goes back before the index is used again and destroyed.
    map->index->entryCount = saved;
    QCOMPARE(indexFind(map->index, "k", 1), mapFind(map, "k", 1));
    mapDestroy(map);
}

void bucketsAndChains()
{
    // Chains stay sorted by fingerprint (unsigned) in every bucket.
    OrderedMap *map = mapCreate(5);
    // 200 keys in five buckets average 40 to a chain, enough to show a wrong insert position. For
    // example, i = 3 gives the key 23757_3.
    for (int i = 0; i < 200; ++i) {
        const std::string key = std::to_string(i * 7919) + "_" + std::to_string(i);
        QCOMPARE(mapInsert(map, key.data(), std::int32_t(key.size()), &g_values[i % 8]), 0);
        QVERIFY(mapBucket(key.data(), key.size(), 5) < 5u);
    }
    for (int b = 0; b < 5; ++b) {
        for (IndexNode *node = map->index->buckets[b]; node && node->next; node = node->next)
            QVERIFY(node->fingerprint <= node->next->fingerprint);
    }
    // The bucket is derived from dxHash, while the chain order uses the jsHash fingerprint, so
    // keys with equal fingerprints may still fall into different buckets.
    QCOMPARE(mapBucket("ab", 2, 1000), (2u * dxHash("ab", 2)) % 1000u);
    mapDestroy(map);
}

void emptyList()
{
    List list;
    QCOMPARE(listTakeFirst(&list), nullptr);
    QCOMPARE(listRemoveNode(&list, nullptr), 1);
    QCOMPARE(list.count, 0);
}

void listOrder()
{
    List list;
    for (int i = 0; i < 4; ++i)
        QVERIFY(listAppend(&list, &g_values[i]));
    QCOMPARE(list.count, 4);
    // Taking out the second node leaves values 0, 2 and 3, so the two takes below must return 0
    // and then 2.
    QCOMPARE(listRemoveNode(&list, list.first->next), 0); // the second
    QCOMPARE(listTakeFirst(&list), static_cast<void *>(&g_values[0]));
    QCOMPARE(listTakeFirst(&list), static_cast<void *>(&g_values[2]));
    QCOMPARE(list.first, list.last);
    // Removing the only node left returns 1, the same answer as for an empty list, and must reset
    // both ends.
    QCOMPARE(listRemoveNode(&list, list.last), 1);
    QCOMPARE(list.first, nullptr);
    QCOMPARE(list.last, nullptr);
}

void textCapacities()
{
    // The rows fit the length plus two, rounded up to a multiple of four: 6 + 2 stays at 8, while
    // 7 + 2 = 9 goes up to 12.
    const std::pair<std::size_t, std::int32_t> table[] = {{0, 4}, {1, 4}, {2, 4}, {3, 8}, {6, 8}, {7, 12}};
    for (const auto &row : table)
        QCOMPARE(textCapacity(row.first), row.second);
    BufferRecord buffer;
    QVERIFY(bufferInitText(&buffer, "abc", 3));
    QCOMPARE(buffer.capacity, 8);
    QCOMPARE(buffer.end, 3);
    // QByteArray reads up to the first zero byte here, so this also checks that the text is
    // terminated.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer.data)), QByteArray("abc"));
    QVERIFY(!bufferInit(&buffer, 2, "abcd", 4)); // more bytes than capacity
    // After a failed init the record must be empty, so that the release below has no stale pointer
    // to act on.
    QCOMPARE(buffer.data, nullptr);
    QCOMPARE(buffer.capacity, 0);
    bufferRelease(&buffer);
}

void taggedValues()
{
    TaggedValue value{};
    QVERIFY(taggedSetText(&value, "hello"));
    QCOMPARE(taggedType(value), std::uint8_t(kTaggedText));
    QCOMPARE(taggedLength(value), 5u);
    QVERIFY(!taggedSetBytes(&value, "x", 0)); // frees the text, leaves the value cleared
    QCOMPARE(value.word, 0u);
    for (unsigned char byte : value.payload.raw)
        QCOMPARE(int(byte), 0);
    // Null text is stored as an empty string, so the payload can be read as text without a null
    // test.
    QVERIFY(taggedSetText(&value, nullptr));
    QCOMPARE(QByteArray(value.payload.text), QByteArray(""));
    // The first byte is zero, so the length has to come from the argument and not from a search
    // for a terminator.
    QVERIFY(taggedSetBytes(&value, "\0\1\2", 3));
    // The word holds the type in its low byte and the length above it: three bytes add 3 << 8 =
    // 768.
    QCOMPARE(value.word, std::uint32_t(kTaggedBytes | (3u << 8)));
    taggedSetInt(&value, -7);
    QCOMPARE(value.payload.i32, -7);
    taggedSetPointer(&value, &g_values[0]);
    QCOMPARE(value.payload.pointer, static_cast<void *>(&g_values[0]));
    taggedClear(&value);
}

// The release hook is a plain function pointer without a context argument, so its effects are
// recorded in globals.
int g_mediaReleases = 0;
void *g_mediaRecord = nullptr;

void countMediaRelease(void *record)
{
    ++g_mediaReleases;
    g_mediaRecord = record;
}

void hostObjects()
{
    HostObject *buffer = createBufferObject("abc", 3, 0);
    QVERIFY(isLiveObject(buffer));
    // The object comes back only when its tags match those asked for; the file tags below give
    // null for the same live object.
    QCOMPARE(checkedObject(buffer, kBufferTag, kBufferTag), buffer);
    QCOMPARE(checkedObject(buffer, kFileTag1, kFileTag2), nullptr);
    QCOMPARE(checkedObject(&g_values[0], kBufferTag, kBufferTag), nullptr); // foreign memory is not read
    QCOMPARE(checkedObject(nullptr, kBufferTag, kBufferTag), nullptr);
    buffer->release(buffer);
    // The pointer is no longer valid at this point, so the answer has to come from the set of live
    // addresses and not from the object's memory.
    QVERIFY(!isLiveObject(buffer));

    setMediaRecordRelease(&countMediaRelease);
    // The object is built by hand so that its record is a known address, which the hook must
    // receive unchanged.
    auto *media = new HostObject{kObjectMagic, kBufferTag, kBufferTag, kMediaKind, &releaseObject, &g_values[5]};
    registerObject(media);
    releaseObject(media);
    QCOMPARE(g_mediaReleases, 1);
    QCOMPARE(g_mediaRecord, static_cast<void *>(&g_values[5]));
    // This object has no record, so its release must skip the hook and the count stays at 1.
    auto *empty = new HostObject{kObjectMagic, kBufferTag, kBufferTag, kMediaKind, &releaseObject, nullptr};
    releaseObject(empty);
    QCOMPARE(g_mediaReleases, 1);
    // The hook is cleared so that objects released later do not reach the counter.
    setMediaRecordRelease(nullptr);
}

void optionKeys()
{
    // A shorter key and a longer one both fail, so a match on a common prefix is not enough.
    const struct {
        const char *key;
        bool equal;
    } table[] = {{"pix_fmt", true}, {"PIX_FMT", true}, {"Pix_Fmt", true}, {"pix_fm", false}, {"pix_fmt2", false},
                 {"", false},       {nullptr, false}};
    for (const auto &row : table)
        QCOMPARE(optionKeyEquals(row.key, "pix_fmt"), row.equal);
}

// Zero means the worker has not reported yet; the test waits for another value.
struct ThreadProbe {
    std::atomic<long> tid{0};
};

int probeWorker(void *argument, RunFlag *runFlag)
{
    auto *probe = static_cast<ThreadProbe *>(argument);
    // This is the kernel's thread id, the number that names the directory under /proc/self/task. A
    // pthread handle would not do.
    probe->tid.store(long(syscall(SYS_gettid)));
    // The worker stays alive until the flag is cleared, because its /proc entry disappears when
    // the thread ends.
    while (runFlag->load())
        usleep(1000);
    return 0;
}

void longThreadName()
{
    const char name[] = "0123456789abcdefghijklmnopqrstuvwxyzABCD"; // 40 characters
    ThreadProbe probe;
    RunFlag run{0};
    NamedThread *thread = startNamedThread(&probeWorker, &probe, &run, name);
    QVERIFY(thread);
    // The flag is already 1 when the start call returns, so the worker's loop does not end at
    // once.
    QCOMPARE(run.load(), 1);
    QCOMPARE(QByteArray(thread->name), QByteArray(name, kThreadNameMax));
    QTRY_VERIFY(probe.tid.load() != 0);
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(probe.tid.load()));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    // Linux keeps at most 15 characters of a thread name, so comm reads 0123456789abcde although
    // the SDK's own record holds more.
    QCOMPARE(comm.readAll().trimmed(), QByteArray(name, 15));
    // The worker uses probe and run on this stack frame, so it has to be stopped before the
    // function returns.
    stopNamedThread(thread);
    QCOMPARE(run.load(), 0);
    QCOMPARE(startNamedThread(nullptr, nullptr, &run, "x"), nullptr);
}

// One row of the table: the label shown in the test output and the function to call.
struct Case {
    const char *name;
    void (*run)();
};

const Case kCases[] = {
    {"map: duplicate insert keeps the first entry and the order", &duplicateInsert},
    {"map: empty key", &emptyKey},
    {"map: null map, null value, null key refused", &refusedInserts},
    {"map: take and remove when empty", &emptyMap},
    {"map: order through take, remove and insert", &orderThroughRemoval},
    {"map: equal fingerprints in one bucket are two keys", &equalFingerprints},
    {"index: duplicate, full and absent", &indexResults},
    {"index: buckets in range, chains sorted", &bucketsAndChains},
    {"list: take and remove when empty", &emptyList},
    {"list: append, take and remove", &listOrder},
    {"buffer: text capacity", &textCapacities},
    {"tagged: zero-length block refused and cleared", &taggedValues},
    {"object: live set and release of the kinds", &hostObjects},
    {"option key: ASCII case ignored", &optionKeys},
    {"thread: 40-character name", &longThreadName},
};

} // namespace

class TestQlinkBase : public QObject
{
    Q_OBJECT

private slots:
    void cases_data()
    {
        // The column carries an index and not the row itself, because int is a type Qt Test can
        // store without registration.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(sizeof kCases / sizeof kCases[0]); ++i)
            QTest::newRow(kCases[i].name) << i;
    }

    void cases()
    {
        QFETCH(int, index);
        // A failed check inside a case returns from that function only. Nothing follows the call,
        // so the row ends there as failed.
        kCases[index].run();
    }
};

TV_TEST_MAIN(TestQlinkBase)
#include "tst_qlinkbase.moc"
