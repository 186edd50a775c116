// The two frame hooks of models whose frames come from a stream engine
// (GigE): the engine takes a front node, fills it and gives it back.

#include "baseimpl.h"

#include "modelrecord.h"
#include "orvikcamlog.h"
#include "winapi.h"

namespace orvikcam {

namespace {
// Upper end of the range FRONTEND_DEQUE_LENGTH accepts (2 to 1024). The buffer array is indexed by
// a node's position in m_nodes, so it has to cover the longest front queue that can be set.
constexpr std::uint32_t kMaxNodes = 1024;
} // namespace

FrontBufferHooks *BaseImpl::networkHooks()
{
    if (!(flags() & MF_NETWORK))
        return nullptr;
    // Built on the first request and kept after that, so later callers get the same array and
    // hooks.
    if (!m_networkBuffers) {
        m_networkBuffers.reset(new FrontBuffer[kMaxNodes]);
        m_networkHooks.take = [this] { return takeNetworkNode(); };
        m_networkHooks.give = [this](FrontBuffer *buffer, bool ok) { giveNetworkNode(buffer, ok); };
    }
    return &m_networkHooks;
}

FrontNode *BaseImpl::popFreeNode()
{
    std::lock_guard<std::mutex> lock(m_frontMutex);
    if (m_freeNodes.empty())
        return nullptr;
    // Once off the list, no other caller can pop this node, so the caller resets and fills it
    // outside the lock.
    FrontNode *node = m_freeNodes.front();
    m_freeNodes.pop_front();
    return node;
}

void BaseImpl::resetFrontNode(FrontNode &node)
{
    node.record.info = FrameInfo{};
    node.record.pixelFormat = 12;
    node.record.cropped = node.record.readoutDiffers = false;
    node.lineOffset = 0;
    // The binning byte holds the mode in its high nibble and the factor in the low one: 0x82 gives
    // mode 0x80 and factor 2.
    const std::uint8_t bin = m_device ? m_device->m_binning : 1;
    node.binMode = bin & 0xF0;
    node.binFactor = bin & 0x0F;
}

FrontBuffer *BaseImpl::takeNetworkNode()
{
    FrontNode *node = popFreeNode();
    if (!node) {
        ++m_frontWaits;
        return nullptr;
    }
    resetFrontNode(*node);
    if (m_pipeline)
        m_pipeline->PrepareFrame(&node->record);
    node->record.buffer = node->base;
    node->record.received = 0;
    // The buffer shares its node's index, which is how giveNetworkNode finds the node again from
    // the bare pointer.
    FrontBuffer &b = m_networkBuffers[std::size_t(node - m_nodes.get())];
    b = FrontBuffer{};
    b.data = node->base;
    // A node without a block reports capacity 0, so an engine that respects capacity writes
    // nothing.
    b.capacity = node->base ? m_frontNodeBytes : 0;
    b.pixelFormat = node->record.pixelFormat;
    if (node->record.cropped) {
        const RoiRect &g = node->record.region;
        b.hasRegion = true;
        b.left = std::uint32_t(g.left);
        b.top = std::uint32_t(g.top);
        b.right = std::uint32_t(g.right);
        b.bottom = std::uint32_t(g.bottom);
    }
    return &b;
}

void BaseImpl::giveNetworkNode(FrontBuffer *buffer, bool ok)
{
    if (!buffer || !m_networkBuffers)
        return;
    const std::ptrdiff_t index = buffer - m_networkBuffers.get();
    if (index < 0 || index >= std::ptrdiff_t(kMaxNodes))
        return;
    FrontNode *node = &m_nodes[std::size_t(index)];
    // A failed frame is counted and its node recycled; the frame info and the two tick stamps stay
    // as they were.
    if (!ok) {
        ++m_grabError;
        returnFree(node, true);
        return;
    }
    node->record.info = buffer->info;
    const std::uint32_t now = Win::GetTickCount();
    m_lastAttemptTick = now;
    m_lastGoodTick = now;
    ++m_grabOk;
    enterReady(node, m_realTime != 0 && !inTriggerMode());
}

} // namespace orvikcam
