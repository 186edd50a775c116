/*
 * Parses the register-description text afresh on each call and answers either one register's
 * address or the list of mapping slots. Both lookups pass the same gate, which checks the parse,
 * the root and the vendor, and share one walk that hands counting entries to a callback; the
 * callback's answer decides whether the walk goes on. No state outlives a call.
 */
#include "gigeregisterxml.h"

#include "gigeparamfile.h"

#include <tinyxml.h>

#include <cctype>
#include <cstring>
#include <functional>

namespace GigeControl {

namespace {

bool attributeIs(const TiXmlElement *e, const char *name, const char *value)
{
    const char *a = e->Attribute(name);
    return a && std::strcmp(a, value) == 0;
}

// The root of a parsed document of ours, or null.
const TiXmlElement *registerRoot(TiXmlDocument &doc, const std::string &xml)
{
    // Parsed into the caller's document because the returned root belongs to it; a local document
    // would leave the pointer dangling.
    doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error())
        return nullptr;
    const TiXmlElement *root = doc.RootElement();
    if (!root || std::strcmp(root->Value(), "RegisterDescription") != 0 || !attributeIs(root, "VendorName", "ORVIK"))
        return nullptr;
    return root;
}

// Calls visit(name, value) for each counting "Integer" of the groups named comment, in document order;
// stops when visit answers false.
void walk(const TiXmlElement *root, const char *comment,
          const std::function<bool(const char *, std::uint32_t)> &visit)
{
    for (const TiXmlElement *outer = root->FirstChildElement("Group"); outer;
         outer = outer->NextSiblingElement("Group")) {
        if (!attributeIs(outer, "Comment", "RegAddr"))
            continue;
        for (const TiXmlElement *group = outer->FirstChildElement("Group"); group;
             group = group->NextSiblingElement("Group")) {
            if (!attributeIs(group, "Comment", comment))
                continue;
            for (const TiXmlElement *entry = group->FirstChildElement("Integer"); entry;
                 entry = entry->NextSiblingElement("Integer")) {
                const char *name = entry->Attribute("Name");
                const TiXmlNode *first = entry->FirstChild();
                // ToElement gives null for a text or comment node, so an entry with a comment
                // ahead of its "Value" is skipped.
                const TiXmlElement *value = first ? first->ToElement() : nullptr;
                if (!name || !value || std::strcmp(value->Value(), "Value") != 0 || !value->FirstChild())
                    continue;
                const char *text = value->GetText();
                std::uint32_t number = 0;
                if (!text || !readXmlHex(text, number))
                    continue;
                // Leaves all the loops at once, so later groups of the same comment are not
                // visited either.
                if (!visit(name, number))
                    return;
            }
        }
    }
}

} // namespace

bool readXmlHex(const char *text, std::uint32_t &value)
{
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    // The prefix is dropped only when a digit follows it: "0x1A" and "1A" both read as 26. The
    // tests run left to right and stop at the terminator.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigitValue(text[2]) >= 0)
        text += 2;
    std::uint64_t v = 0;
    for (; hexDigitValue(*text) >= 0; ++text) {
        v = v << 4 | std::uint64_t(hexDigitValue(*text));
        // Tested after each digit, so v stays far from 64-bit overflow however long the text is.
        // Leading zeros do no harm, "100000000" fails at its ninth digit, and value is untouched
        // on failure.
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = std::uint32_t(v);
    return true;
}

int lookupRegisterAddress(const std::string &xml, const std::string &name, std::uint32_t &address)
{
    TiXmlDocument doc;
    const TiXmlElement *root = registerRoot(doc, xml);
    if (!root)
        return kXmlFailed;
    const std::string key = name + "_RegAddr";
    bool found = false;
    walk(root, "Inq RegAddr", [&](const char *entry, std::uint32_t value) {
        if (key != entry)
            return true;
        // Written only on a match, and the first match wins.
        address = value;
        found = true;
        return false;
    });
    return found ? 0 : kXmlFailed;
}

int mapEntries(const std::string &xml, std::vector<MapEntry> &entries)
{
    entries.clear();
    TiXmlDocument doc;
    const TiXmlElement *root = registerRoot(doc, xml);
    if (!root)
        return kXmlFailed;
    walk(root, "Map Inq RegAddr", [&](const char *entry, std::uint32_t value) {
        // The name is copied into a string, since the document it points into ends with this
        // function.
        entries.push_back({entry, value});
        return true;
    });
    return 0;
}

} // namespace GigeControl
