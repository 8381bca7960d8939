/*
 * Lists scanners and drives one of them through SANE: its options, the start of a scan and the
 * reading of its data. Both IESaneListDevices and TSaneDevice::Open go through StartSane, which
 * loads and starts the library once. Options are found by name in optionNames_, where the position
 * is SANE's option number; Reload fills it, and runs again when setting an option changed the
 * others. A scan goes through Start, Parameters and repeated Read calls. Cancel uses its own copy
 * of the handle under a mutex, so it can come from another thread.
 */
#include "acquire/scanner/SaneDevice.h"

#include "platform/core/LazyLibrary.h"

#include "LibrarySonames.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <poll.h>
#include <cstring>
#include <mutex>

namespace {

// SANE is opened the first time a scanner is looked for, so that the program starts without it.
#define PLINDER_SANE_FUNCTIONS(X) \
    X(sane_cancel) \
    X(sane_close) \
    X(sane_control_option) \
    X(sane_get_devices) \
    X(sane_get_option_descriptor) \
    X(sane_get_parameters) \
    X(sane_get_select_fd) \
    X(sane_init) \
    X(sane_open) \
    X(sane_read) \
    X(sane_start) \
    X(sane_strstatus)

// LoadSane gives null when the library cannot be had; Sane() does not check for that, so StartSane
// or LoadSane must have succeeded before it.
PLINDER_LAZY_FUNCTION_TABLE(TSaneLibrary, LoadSane, PLINDER_SANE_FUNCTIONS, "scanners", PLINDER_SONAME_SANE)

// Only once LoadSane succeeded.
const TSaneLibrary& Sane() { return *LoadSane(); }

// SANE is started once and stays up: backends keep their state between listings.
bool StartSane()
{
    // A failed start is remembered too: later calls return false without trying again. Threads
    // that arrive during the first start wait for its result.
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        SANE_Int version = 0;
        started = LoadSane() != nullptr && Sane().sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    });
    return started;
}

// SANE's fixed-point words carry 16 bits of fraction, so the word 98304 is 1.5. Other types are
// plain integers.
double ToNumber(SANE_Value_Type type, SANE_Word word)
{
    return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word);
}

SANE_Word FromNumber(SANE_Value_Type type, double value)
{
    if (type == SANE_TYPE_FIXED)
        return SANE_FIX(value);
    // Rounds, as a plain cast would turn 299.6 into 299 instead of 300.
    return static_cast<SANE_Word>(std::lround(value));
}

}  // namespace

// The list is emptied first, so it holds nothing when the result is false. True with an empty list
// means that SANE works but found no scanner.
bool IESaneListDevices(std::vector<TSaneDeviceInfo>& devices)
{
    devices.clear();
    if (!StartSane())
        return false;
    const SANE_Device** list = nullptr;
    // SANE_TRUE asks for the devices attached to this machine only.
    if (Sane().sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || list == nullptr)
        return false;
    // The array ends with a null pointer and belongs to SANE, which may replace it at the next
    // listing; therefore the texts are copied.
    for (const SANE_Device** d = list; *d != nullptr; ++d) {
        auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
        // sane_open takes an empty name as a request for the first device it finds, so an entry
        // without a name is left out.
        if ((*d)->name == nullptr || (*d)->name[0] == 0)
            continue;
        devices.push_back(TSaneDeviceInfo{text((*d)->name), text((*d)->vendor), text((*d)->model), text((*d)->type)});
    }
    return true;
}

std::string IESaneStatusText(int32_t status)
{
    if (LoadSane() == nullptr)
        return "SANE is not installed";
    return Sane().sane_strstatus(static_cast<SANE_Status>(status));
}

TSaneDevice::~TSaneDevice()
{
    Close();
}

// Returns a SANE status. A device already open is closed first, so after a failure none is open.
// SANE that cannot be started is reported as an I/O error.
int32_t TSaneDevice::Open(const std::string& name)
{
    Close();
    if (!StartSane())
        return SANE_STATUS_IO_ERROR;
    SANE_Handle handle = nullptr;
    const SANE_Status status = Sane().sane_open(name.c_str(), &handle);
    if (status != SANE_STATUS_GOOD)
        return status;
    handle_ = handle;
    {
        // From here on Cancel can reach the device.
        std::lock_guard<std::mutex> lock(cancelMutex_);
        cancelHandle_ = handle;
    }
    name_ = name;
    Reload();
    return SANE_STATUS_GOOD;
}

// Safe to repeat: without a handle it does nothing.
void TSaneDevice::Close()
{
    if (handle_ == nullptr)
        return;
    {
        // Comes before the device is closed: a Cancel already running finishes first, and a later
        // one finds null. Otherwise Cancel could pass SANE a handle that no longer exists.
        std::lock_guard<std::mutex> lock(cancelMutex_);
        cancelHandle_ = nullptr;
    }
    // Ends a scan that may still be running before the handle goes.
    Sane().sane_cancel(handle_);
    Sane().sane_close(handle_);
    handle_ = nullptr;
    name_.clear();
    optionNames_.clear();
}

// Rebuilds the list of option names. Option 0 holds the number of options, itself included, so a
// count of 30 means options 1 to 29. If the count cannot be read the list stays empty, and lookups
// by name find nothing.
void TSaneDevice::Reload()
{
    optionNames_.clear();
    SANE_Int count = 0;
    if (Sane().sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD || count < 1)
        return;
    optionNames_.resize(static_cast<size_t>(count));
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = Sane().sane_get_option_descriptor(handle_, i);
        // An option without a name, such as a group heading, keeps an empty slot, so that
        // positions still match SANE's numbers.
        if (d != nullptr && d->name != nullptr)
            optionNames_[static_cast<size_t>(i)] = d->name;
    }
}

// Starts at 1 because option 0 is the count. The name must not be empty, as that would match the
// slot of an unnamed option.
int TSaneDevice::OptionIndex(const char* name) const
{
    for (size_t i = 1; i < optionNames_.size(); ++i)
        if (optionNames_[i] == name)
            return static_cast<int>(i);
    return -1;
}

bool TSaneDevice::HasOption(const char* name) const
{
    return OptionIndex(name) > 0;
}

bool TSaneDevice::IsActive(const char* name) const
{
    const int i = OptionIndex(name);
    if (i <= 0)
        return false;
    // The descriptor is fetched anew for each question, because setting one option can switch
    // others on or off.
    const SANE_Option_Descriptor* d = Sane().sane_get_option_descriptor(handle_, i);
    return d != nullptr && SANE_OPTION_IS_ACTIVE(d->cap);
}

bool TSaneDevice::IsSettable(const char* name) const
{
    const int i = OptionIndex(name);
    if (i <= 0)
        return false;
    const SANE_Option_Descriptor* d = Sane().sane_get_option_descriptor(handle_, i);
    return d != nullptr && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
}

// Reads an integer or fixed-point option as a double. On failure value keeps what it had.
bool TSaneDevice::GetNumber(const char* name, double& value) const
{
    const int i = OptionIndex(name);
    const SANE_Option_Descriptor* d = i > 0 ? Sane().sane_get_option_descriptor(handle_, i) : nullptr;
    if (d == nullptr || !SANE_OPTION_IS_ACTIVE(d->cap) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) ||
        d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
        return false;
    // Arrays hand back all their words: room for them, the first is the value.
    std::vector<SANE_Word> words(static_cast<size_t>(d->size) / sizeof(SANE_Word) + 1);
    if (Sane().sane_control_option(handle_, i, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    value = ToNumber(d->type, words[0]);
    return true;
}

// Takes options of exactly one word, since a single word is handed to SANE; an array would be read
// past its end. SetOption handles arrays.
bool TSaneDevice::SetNumber(const char* name, double value)
{
    const int i = OptionIndex(name);
    const SANE_Option_Descriptor* d = i > 0 ? Sane().sane_get_option_descriptor(handle_, i) : nullptr;
    if (d == nullptr || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) ||
        (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size != static_cast<SANE_Int>(sizeof(SANE_Word)))
        return false;
    SANE_Word word = FromNumber(d->type, value);
    SANE_Int info = 0;
    // A device may round the value to one it supports, and this still counts as success; GetNumber
    // tells what was really taken.
    if (Sane().sane_control_option(handle_, i, SANE_ACTION_SET_VALUE, &word, &info) != SANE_STATUS_GOOD)
        return false;
    // A new value, for instance another paper source, can change which options exist, so the names
    // are read again before the next lookup.
    if (info & SANE_INFO_RELOAD_OPTIONS)
        Reload();
    return true;
}

bool TSaneDevice::GetString(const char* name, std::string& value) const
{
    const int i = OptionIndex(name);
    const SANE_Option_Descriptor* d = i > 0 ? Sane().sane_get_option_descriptor(handle_, i) : nullptr;
    if (d == nullptr || !SANE_OPTION_IS_ACTIVE(d->cap) || d->type != SANE_TYPE_STRING || d->size <= 0)
        return false;
    // One byte more than the option's size, all zero, and strnlen stops at the size, so a text
    // that comes without its ending zero is still read within bounds.
    std::vector<char> text(static_cast<size_t>(d->size) + 1, 0);
    if (Sane().sane_control_option(handle_, i, SANE_ACTION_GET_VALUE, text.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    value.assign(text.data(), strnlen(text.data(), static_cast<size_t>(d->size)));
    return true;
}

// The option's size includes the ending zero: a size of 8 takes up to 7 characters, and a longer
// text is refused, not cut.
bool TSaneDevice::SetString(const char* name, const std::string& value)
{
    const int i = OptionIndex(name);
    const SANE_Option_Descriptor* d = i > 0 ? Sane().sane_get_option_descriptor(handle_, i) : nullptr;
    if (d == nullptr || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) || d->type != SANE_TYPE_STRING ||
        value.size() >= static_cast<size_t>(d->size))
        return false;
    // The buffer has the option's full size, not the text's, because the device may write back the
    // value it chose.
    std::vector<char> text(static_cast<size_t>(d->size), 0);
    std::memcpy(text.data(), value.data(), value.size());
    SANE_Int info = 0;
    if (Sane().sane_control_option(handle_, i, SANE_ACTION_SET_VALUE, text.data(), &info) != SANE_STATUS_GOOD)
        return false;
    if (info & SANE_INFO_RELOAD_OPTIONS)
        Reload();
    return true;
}

// On failure value is left alone, so a caller can preset its default.
bool TSaneDevice::GetBool(const char* name, bool& value) const
{
    const int i = OptionIndex(name);
    const SANE_Option_Descriptor* d = i > 0 ? Sane().sane_get_option_descriptor(handle_, i) : nullptr;
    if (d == nullptr || !SANE_OPTION_IS_ACTIVE(d->cap) || d->type != SANE_TYPE_BOOL)
        return false;
    SANE_Bool word = SANE_FALSE;
    if (Sane().sane_control_option(handle_, i, SANE_ACTION_GET_VALUE, &word, nullptr) != SANE_STATUS_GOOD)
        return false;
    value = word != SANE_FALSE;
    return true;
}

bool TSaneDevice::SetBool(const char* name, bool value)
{
    const int i = OptionIndex(name);
    const SANE_Option_Descriptor* d = i > 0 ? Sane().sane_get_option_descriptor(handle_, i) : nullptr;
    if (d == nullptr || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) || d->type != SANE_TYPE_BOOL)
        return false;
    // SANE wants the address of a whole word that it may write to, not a C++ bool.
    SANE_Bool word = value ? SANE_TRUE : SANE_FALSE;
    SANE_Int info = 0;
    if (Sane().sane_control_option(handle_, i, SANE_ACTION_SET_VALUE, &word, &info) != SANE_STATUS_GOOD)
        return false;
    if (info & SANE_INFO_RELOAD_OPTIONS)
        Reload();
    return true;
}

// Returns the values of an option that allows a fixed list. False means that the option has no
// such list, though it may have a range. Whether the option is active is not tested.
bool TSaneDevice::NumberChoices(const char* name, std::vector<double>& values) const
{
    values.clear();
    const int i = OptionIndex(name);
    const SANE_Option_Descriptor* d = i > 0 ? Sane().sane_get_option_descriptor(handle_, i) : nullptr;
    if (d == nullptr || d->constraint_type != SANE_CONSTRAINT_WORD_LIST || d->constraint.word_list == nullptr)
        return false;
    const SANE_Word* list = d->constraint.word_list;
    // The first word is the number of values that follow: 3, 100, 200, 300 gives 100, 200 and 300.
    for (SANE_Word k = 1; k <= list[0]; ++k)
        values.push_back(ToNumber(d->type, list[k]));
    return true;
}

// A step of 0 means that SANE names no step within the range. On false the three outputs are left
// alone.
bool TSaneDevice::NumberRange(const char* name, double& min, double& max, double& step) const
{
    const int i = OptionIndex(name);
    const SANE_Option_Descriptor* d = i > 0 ? Sane().sane_get_option_descriptor(handle_, i) : nullptr;
    if (d == nullptr || d->constraint_type != SANE_CONSTRAINT_RANGE || d->constraint.range == nullptr)
        return false;
    min = ToNumber(d->type, d->constraint.range->min);
    max = ToNumber(d->type, d->constraint.range->max);
    step = ToNumber(d->type, d->constraint.range->quant);
    return true;
}

bool TSaneDevice::StringChoices(const char* name, std::vector<std::string>& values) const
{
    values.clear();
    const int i = OptionIndex(name);
    const SANE_Option_Descriptor* d = i > 0 ? Sane().sane_get_option_descriptor(handle_, i) : nullptr;
    if (d == nullptr || d->constraint_type != SANE_CONSTRAINT_STRING_LIST || d->constraint.string_list == nullptr)
        return false;
    // This list has no count and ends with a null pointer, unlike the word list.
    for (const SANE_String_Const* s = d->constraint.string_list; *s != nullptr; ++s)
        values.emplace_back(*s);
    return true;
}

// Takes a snapshot of the device's options with their limits and current values. Unnamed ones are
// included, since group headings have a title but often no name. Index is SANE's number, by which
// SetOption finds the option again.
std::vector<TSaneOption> TSaneDevice::Options() const
{
    std::vector<TSaneOption> options;
    for (size_t i = 1; i < optionNames_.size(); ++i) {
        const SANE_Option_Descriptor* d = Sane().sane_get_option_descriptor(handle_, static_cast<SANE_Int>(i));
        if (d == nullptr)
            continue;
        TSaneOption o;
        o.Index = static_cast<int32_t>(i);
        auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
        o.Name = text(d->name);
        o.Title = text(d->title);
        o.Description = text(d->desc);
        o.Type = d->type;
        o.Unit = d->unit;
        o.Active = SANE_OPTION_IS_ACTIVE(d->cap);
        o.Settable = SANE_OPTION_IS_SETTABLE(d->cap);
        o.Advanced = (d->cap & SANE_CAP_ADVANCED) != 0;
        const bool number = d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED;
        // The size is in bytes: 1024 bytes of 4-byte words make a Count of 256.
        if (number)
            o.Count = std::max<int32_t>(1, d->size / static_cast<SANE_Int>(sizeof(SANE_Word)));
        if (d->type == SANE_TYPE_STRING)
            o.MaxLength = d->size;
        // The constraint is a union, so its type must be tested before a member is read; the wrong
        // member would be a pointer to something else.
        if (number && d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
            o.HasRange = true;
            o.Min = ToNumber(d->type, d->constraint.range->min);
            o.Max = ToNumber(d->type, d->constraint.range->max);
            o.Step = ToNumber(d->type, d->constraint.range->quant);
        } else if (number && d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr) {
            const SANE_Word* list = d->constraint.word_list;
            for (SANE_Word k = 1; k <= list[0]; ++k)
                o.Numbers.push_back(ToNumber(d->type, list[k]));
        } else if (d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST &&
                   d->constraint.string_list != nullptr) {
            for (const SANE_String_Const* s = d->constraint.string_list; *s != nullptr; ++s)
                o.Strings.emplace_back(*s);
        }
        if (o.Active && d->size > 0) {
            // Room for every word of an array (and a string's ending zero): only the first is kept.
            std::vector<SANE_Word> value(static_cast<size_t>(d->size) / sizeof(SANE_Word) + 2, 0);
            // Buttons and groups hold no value to read. If reading fails, the option is still
            // listed, with its value fields at their defaults.
            if (d->type != SANE_TYPE_BUTTON && d->type != SANE_TYPE_GROUP &&
                Sane().sane_control_option(handle_, o.Index, SANE_ACTION_GET_VALUE, value.data(), nullptr) == SANE_STATUS_GOOD) {
                if (number)
                    o.Number = ToNumber(d->type, value[0]);
                else if (d->type == SANE_TYPE_BOOL)
                    o.Flag = value[0] != SANE_FALSE;
                else if (d->type == SANE_TYPE_STRING) {
                    // A size of 10 bytes gives 10 / 4 + 2 = 4 words, which is 16 bytes and leaves
                    // room for the ending zero.
                    const auto* chars = reinterpret_cast<const char*>(value.data());
                    o.Text.assign(chars, strnlen(chars, static_cast<size_t>(d->size)));
                }
            }
        }
        options.push_back(std::move(o));
    }
    return options;
}

// Writes back one option from a snapshot made by Options and returns a SANE status. When reload
// comes back true, the caller's snapshot is out of date and should be fetched again.
int32_t TSaneDevice::SetOption(const TSaneOption& option, bool& reload)
{
    reload = false;
    if (handle_ == nullptr || option.Index <= 0 || static_cast<size_t>(option.Index) >= optionNames_.size())
        return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor* d = Sane().sane_get_option_descriptor(handle_, option.Index);
    // The window's view of the option may be older than the device's.
    if (d == nullptr || d->type != option.Type || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap))
        return SANE_STATUS_INVAL;
    SANE_Int info = 0;
    // Stays in force when a case below leaves early, so a value that does not fit is reported as
    // invalid.
    SANE_Status status = SANE_STATUS_INVAL;
    switch (d->type) {
    case SANE_TYPE_BOOL: {
        SANE_Bool word = option.Flag ? SANE_TRUE : SANE_FALSE;
        status = Sane().sane_control_option(handle_, option.Index, SANE_ACTION_SET_VALUE, &word, &info);
        break;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        if (d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
            break;
        // An array gets the same number in each of its words: a size of 12 bytes makes three equal
        // words.
        std::vector<SANE_Word> words(static_cast<size_t>(d->size) / sizeof(SANE_Word), FromNumber(d->type, option.Number));
        status = Sane().sane_control_option(handle_, option.Index, SANE_ACTION_SET_VALUE, words.data(), &info);
        break;
    }
    case SANE_TYPE_STRING: {
        if (d->size <= 0 || option.Text.size() >= static_cast<size_t>(d->size))
            break;
        std::vector<char> text(static_cast<size_t>(d->size), 0);
        std::memcpy(text.data(), option.Text.data(), option.Text.size());
        status = Sane().sane_control_option(handle_, option.Index, SANE_ACTION_SET_VALUE, text.data(), &info);
        break;
    }
    // A button carries no value; setting it is what presses it.
    case SANE_TYPE_BUTTON: status = Sane().sane_control_option(handle_, option.Index, SANE_ACTION_SET_VALUE, nullptr, &info); break;
    default: break;
    }
    // SANE's flags count only if the value was accepted.
    if (status == SANE_STATUS_GOOD && (info & SANE_INFO_RELOAD_OPTIONS)) {
        Reload();
        reload = true;
    }
    return status;
}

// Begins one frame. When Parameters reports LastFrame as false, as with colours scanned in
// separate passes, the next frame needs another Start.
int32_t TSaneDevice::Start()
{
    if (handle_ == nullptr)
        return SANE_STATUS_INVAL;
    return Sane().sane_start(handle_);
}

// Before Start the numbers are SANE's estimate; after it they hold for the current frame. Lines is
// -1 when the height is not known in advance, as with some hand-fed scanners. On failure frame is
// left alone.
int32_t TSaneDevice::Parameters(TSaneFrame& frame) const
{
    if (handle_ == nullptr)
        return SANE_STATUS_INVAL;
    SANE_Parameters p{};
    const SANE_Status status = Sane().sane_get_parameters(handle_, &p);
    if (status == SANE_STATUS_GOOD) {
        frame.Format = p.format;
        frame.LastFrame = p.last_frame != SANE_FALSE;
        frame.BytesPerLine = p.bytes_per_line;
        frame.PixelsPerLine = p.pixels_per_line;
        frame.Lines = p.lines;
        frame.Depth = p.depth;
    }
    return status;
}

// May deliver fewer bytes than max, so the caller repeats it until the status is no longer good;
// SANE_STATUS_EOF marks the regular end of a frame. Length is 0 with any status other than good.
int32_t TSaneDevice::Read(uint8_t* buffer, size_t max, size_t& length)
{
    length = 0;
    if (handle_ == nullptr)
        return SANE_STATUS_INVAL;
    SANE_Int got = 0;
    // SANE_Int has 32 bits with a sign, so a request of 3 GB would turn negative; one call asks
    // for 1 GB at most.
    const auto ask = static_cast<SANE_Int>(std::min<size_t>(max, 1u << 30));
    const SANE_Status status = Sane().sane_read(handle_, buffer, ask, &got);
    // Never reports more than the buffer holds, even if the driver claims more.
    if (status == SANE_STATUS_GOOD && got > 0)
        length = std::min(static_cast<size_t>(got), max);
    return status;
}

// The lock is held during the call, so Close cannot free the handle in the middle of it. Without
// an open device nothing happens.
void TSaneDevice::Cancel()
{
    std::lock_guard<std::mutex> lock(cancelMutex_);
    if (cancelHandle_ != nullptr)
        Sane().sane_cancel(cancelHandle_);
}

// False has several meanings: the time ran out, no device is open, or the driver offers no
// descriptor to wait on. It is therefore no proof that the writer is still busy.
bool TSaneDevice::WaitUntilWritten(int timeoutMs) const
{
    if (handle_ == nullptr)
        return false;
    SANE_Int fd = -1;
    if (Sane().sane_get_select_fd(handle_, &fd) != SANE_STATUS_GOOD || fd < 0)
        return false;
    // No events asked: only the writer's end closing (or an error) wakes the wait.
    pollfd p{fd, 0, 0};
    // The result is above 0 when the descriptor reported something, 0 on timeout and -1 on an
    // error, such as a wait broken off by a signal.
    return poll(&p, 1, timeoutMs) > 0;
}
