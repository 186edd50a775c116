#pragma once

// The HD Wi-Fi camera's JSON requests: members written in the order they
// are added (QJsonObject would sort them), compact, with RFC 8259 escapes,
// and the exchange of one request through q_link. Used by the plug-in and
// its dialogs.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ORVIK {
namespace PLUGIN {

// A JSON object whose members keep the order of add().
class AirlinkObject
{
public:
    AirlinkObject &add(const char *name, const QString &text);
    AirlinkObject &add(const char *name, const char *text) { return add(name, QString::fromUtf8(text)); }
    AirlinkObject &add(const char *name, int value);
    AirlinkObject &add(const char *name, bool value);
    AirlinkObject &add(const char *name, const AirlinkObject &object);
    bool isEmpty() const { return m_members.isEmpty(); }
    QByteArray toJson() const;

private:
    void name(const char *name);
    QByteArray m_members;
};

class AirlinkRequest
{
public:
    // "{\"cmd\":command,...}": with a session, "llssid" and "llauth" follow
    // "cmd"; then the parameters as the member named like the command
    // (left out when params is null).
    static QByteArray command(const QString &command, const AirlinkObject *params,
                              const QString *session = nullptr);
    // {"ip","port","cmd":"login","login":{"username","passwd"}}.
    static QByteArray login(const QString &ip, int port, const QString &user, const QString &password);

    // The text as a JSON string literal, quotes included.
    static QByteArray quoted(const QString &text);

    // The member named like the command in a reply text; empty when the
    // text is not a JSON object or lacks it.
    static QJsonObject replyMember(const QByteArray &reply, const QString &command);

    // Sends request on the login id; the status of q_link_request. On 0,
    // *reply (when given) gets the answer's text; the link's copy is freed.
    static int exchange(int id, const QByteArray &request, QByteArray *reply = nullptr);
};

// "W*H" of a size; a text without "*" reads 0 x 0.
QByteArray sizeText(int width, int height);
void parseSizeText(const QString &text, int *width, int *height);

} // namespace PLUGIN
} // namespace ORVIK
