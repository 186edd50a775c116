/*
 * Builds the camera's JSON requests as text, passes them through q_link and picks the answer
 * apart. An object under construction is a growing run of "key":value pairs without braces; the
 * braces come only when it is turned into text, which lets one object nest in another. Building
 * text needs no link; only the exchange step calls the library, and it also settles who frees the
 * answer.
 */
#include "airlinkrequest.h"

#include "q_link.h"

#include <QJsonDocument>

#include <cstdio>

namespace ORVIK {
namespace PLUGIN {

QByteArray AirlinkRequest::quoted(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        // Bytes from 0x80 up, parts of UTF-8 sequences, are negative where char is signed; the
        // unsigned copy keeps them out of the control-character test, so they pass unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                char escape[7];
                std::snprintf(escape, sizeof escape, "\\u%04x", u);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// Writes the separator and the key, so each caller must append exactly one value right after it.
// Duplicate keys are not detected.
void AirlinkObject::name(const char *name)
{
    if (!m_members.isEmpty())
        m_members += ',';
    m_members += AirlinkRequest::quoted(QString::fromUtf8(name));
    m_members += ':';
}

AirlinkObject &AirlinkObject::add(const char *key, const QString &text)
{
    name(key);
    m_members += AirlinkRequest::quoted(text);
    return *this;
}

AirlinkObject &AirlinkObject::add(const char *key, int value)
{
    name(key);
    m_members += QByteArray::number(value);
    return *this;
}

AirlinkObject &AirlinkObject::add(const char *key, bool value)
{
    name(key);
    m_members += value ? "true" : "false";
    return *this;
}

AirlinkObject &AirlinkObject::add(const char *key, const AirlinkObject &object)
{
    name(key);
    // The nested object is copied as text at this moment; members added to it later do not show up
    // here.
    m_members += object.toJson();
    return *this;
}

QByteArray AirlinkObject::toJson() const
{
    return '{' + m_members + '}';
}

QByteArray AirlinkRequest::command(const QString &command, const AirlinkObject *params,
                                   const QString *session)
{
    AirlinkObject request;
    request.add("cmd", command);
    // The one session text fills both members, so it counts twice towards the length of the
    // request.
    if (session) {
        request.add("llssid", *session);
        request.add("llauth", *session);
    }
    if (params)
        request.add(command.toUtf8().constData(), *params);
    return request.toJson();
}

QByteArray AirlinkRequest::login(const QString &ip, int port, const QString &user, const QString &password)
{
    AirlinkObject credentials;
    credentials.add("username", user).add("passwd", password);
    AirlinkObject request;
    // The login puts "ip" and "port" before "cmd", unlike the requests from command().
    request.add("ip", ip).add("port", port).add("cmd", "login").add("login", credentials);
    return request.toJson();
}

QJsonObject AirlinkRequest::replyMember(const QByteArray &reply, const QString &command)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isObject())
        return QJsonObject();
    return document.object().value(command).toObject();
}

// On a status other than Q_LINK_OK, *reply keeps what it held, so callers check the status before
// reading it.
int AirlinkRequest::exchange(int id, const QByteArray &request, QByteArray *reply)
{
    char *out = nullptr;
    const int status = q_link_request(id, request.constData(), &out);
    if (status == Q_LINK_OK && reply)
        *reply = out ? QByteArray(out) : QByteArray();
    // After Q_LINK_NO_RESPONSE the pointer is left alone; for other statuses it is released even
    // when the caller wanted no reply.
    if (status != Q_LINK_NO_RESPONSE && out)
        q_link_free(out);
    return status;
}

QByteArray sizeText(int width, int height)
{
    return QByteArray::number(width) + '*' + QByteArray::number(height);
}

// The first star splits the text: "1920*1080" has it at index 4 and gives 1920 and 1080. A side
// that is not a number gives 0.
void parseSizeText(const QString &text, int *width, int *height)
{
    const int star = text.indexOf(QLatin1Char('*'));
    if (star < 0) {
        *width = 0;
        *height = 0;
        return;
    }
    *width = text.left(star).toInt();
    *height = text.mid(star + 1).toInt();
}

} // namespace PLUGIN
} // namespace ORVIK
