/*
 * Copies a command's data into fields; only the text also reaches the QAction, so checkable and
 * state never touch its check mark.
 */
#include "exaction.h"

namespace ORVIK {
namespace GLOBAL {

ExAction::ExAction(int id, const QString &icon, int checkable, const QString &text, bool state,
                   QObject *parent)
    : QAction(parent)
    , m_id(id)
    , m_icon(icon)
    , m_checkable(checkable)
    , m_text(text)
    , m_state(state)
{
    setText(text);
    setCheckable(true);
}

ExAction::~ExAction() = default;

} // namespace GLOBAL
} // namespace ORVIK
