#pragma once

#include <QString>

#include <array>

namespace ORVIK {
namespace GLOBAL {

// One command of the customisable tool bar. name is untranslated (it is also
// the translation key, context "QObject"); icon is a file of the day icon
// folder, empty for none.
struct ToolbarAction
{
    int id;
    const char *name;
    const char *icon;
    bool checkable;
};

constexpr int kToolbarCommandCount = 21;
// Ids 0 and 1 are the menu commands "Customize Toolbar" and "Reset Toolbar";
// the commands with buttons are 2-20. Id 20, the broadcast, came after the
// first stored orders: a program that knows only 2-19 skips it.
constexpr int kFirstButtonCommand = 2;
constexpr int kLastButtonCommand = 20;
constexpr int kBroadcastCommand = 20;

// Indexed by id.
extern const std::array<ToolbarAction, kToolbarCommandCount> ToolbarActionTable;

inline bool isButtonCommand(int id)
{
    return id >= kFirstButtonCommand && id <= kLastButtonCommand;
}

// ":/new/icon_files/resource/hi_dpi/day_a_toolbar_icon/" + the row's icon
// file; empty for ids without an icon or outside the table.
QString toolbarIconPath(int id);
// The row's name translated in the context "QObject"; empty outside the table.
QString toolbarCommandText(int id);

} // namespace GLOBAL
} // namespace ORVIK
