// One scanner reached through SANE: its options by name, and the pages it scans. Devices are
// listed on this machine only (network backends bring data from other hosts unchecked).
//
// A device is used from one thread at a time; only Cancel may come from another thread while
// a read waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TSaneDeviceInfo {
    std::string Name;  // what Open takes, such as "test:0"
    std::string Vendor;
    std::string Model;
    std::string Type;
};

// The local devices; false (with an empty list) when SANE cannot be started.
bool IESaneListDevices(std::vector<TSaneDeviceInfo>& devices);
// Text of a SANE status.
std::string IESaneStatusText(int32_t status);

// One frame's layout, as the device announces it. Lines is -1 when the device does not know.
struct TSaneFrame {
    int32_t Format = 0;  // SANE_FRAME_*
    bool LastFrame = true;
    int32_t BytesPerLine = 0;
    int32_t PixelsPerLine = 0;
    int32_t Lines = 0;
    int32_t Depth = 0;
};

// One option as the device describes it, with its value: what a settings window shows.
struct TSaneOption {
    int32_t Index = 0;
    std::string Name, Title, Description;
    int32_t Type = 0;       // SANE_TYPE_*
    int32_t Unit = 0;       // SANE_UNIT_*
    int32_t Count = 1;      // words of an integer or fixed option
    int32_t MaxLength = 0;  // bytes of a string option, its ending zero included
    bool Active = false;
    bool Settable = false;  // by software
    bool Advanced = false;
    bool HasRange = false;
    double Min = 0, Max = 0, Step = 0;
    std::vector<double> Numbers;       // the values a word list allows
    std::vector<std::string> Strings;  // the values a string list allows
    // The value (of an array, its first word)
    double Number = 0;
    std::string Text;
    bool Flag = false;
};

class TSaneDevice {
public:
    TSaneDevice() = default;
    ~TSaneDevice();
    TSaneDevice(const TSaneDevice&) = delete;
    TSaneDevice& operator=(const TSaneDevice&) = delete;

    // A SANE status (0 good).
    int32_t Open(const std::string& name);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& Name() const { return name_; }

    // ---- Options, by their well-known names ----
    bool HasOption(const char* name) const;
    bool IsActive(const char* name) const;
    // Active and settable by software.
    bool IsSettable(const char* name) const;
    const std::vector<std::string>& OptionNames() const { return optionNames_; }
    // Numbers of integer and fixed options (their unit as the device has it).
    bool GetNumber(const char* name, double& value) const;
    bool SetNumber(const char* name, double value);
    bool GetString(const char* name, std::string& value) const;
    bool SetString(const char* name, const std::string& value);
    bool GetBool(const char* name, bool& value) const;
    bool SetBool(const char* name, bool value);
    // The values an option takes: a list (words or strings) or a range; false without one.
    bool NumberChoices(const char* name, std::vector<double>& values) const;
    bool NumberRange(const char* name, double& min, double& max, double& step) const;
    bool StringChoices(const char* name, std::vector<std::string>& values) const;

    // Every option in the device's order, groups included; inactive ones carry no value.
    std::vector<TSaneOption> Options() const;
    // Gives the option the value in option.Number (every word of an array), Text or Flag; a
    // button is pressed. A SANE status; reload tells that other options changed with it.
    int32_t SetOption(const TSaneOption& option, bool& reload);

    // ---- Scanning ----
    int32_t Start();
    int32_t Parameters(TSaneFrame& frame) const;
    // Up to max bytes of the frame; SANE status, EOF (5) at its end.
    int32_t Read(uint8_t* buffer, size_t max, size_t& length);
    // Ends the frame being scanned; safe from another thread.
    void Cancel();
    // Waits up to timeoutMs until the device has written all of the frame that it means to
    // (its end of the data closed), when it tells that; false when it cannot tell or did not.
    bool WaitUntilWritten(int timeoutMs) const;

private:
    int OptionIndex(const char* name) const;
    void Reload();

    void* handle_ = nullptr;
    // Cancel may come from another thread: it never reaches a handle being closed.
    std::mutex cancelMutex_;
    void* cancelHandle_ = nullptr;
    std::string name_;
    std::vector<std::string> optionNames_;
};
