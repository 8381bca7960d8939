/*
 * Copies raw profile bytes into a vector the holder owns; an empty vector stands for no profile.
 */
#include "imaging/TIEICC.h"

void TIEICC::LoadFromBuffer(const void* data, int32_t length)
{
    Data_.clear();
    if (data == nullptr || length <= 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Data_.assign(bytes, bytes + length);
}

void TIEICC::Assign(const TIEICC* source)
{
    // Self-assignment would otherwise clear the source.
    if (source == this)
        return;
    Data_.clear();
    if (source != nullptr)
        Data_ = source->Data_;
}

void TIEICC::Clear()
{
    Data_.clear();
    Data_.shrink_to_fit();
}
