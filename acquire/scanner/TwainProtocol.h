// The scanner protocol as the source manager and its sources speak it: operation triplets,
// return and condition codes, capability ids and containers, and the records passed through
// the one entry point. Records are packed to 2 bytes as the protocol lays them out; handles
// and memory references are pointers, so only the pointer-free records keep their published
// sizes on 64-bit systems.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

// Data groups
constexpr uint32_t DG_CONTROL = 0x0001;
constexpr uint32_t DG_IMAGE = 0x0002;

// Data argument types
constexpr uint16_t DAT_NULL = 0x0000;
constexpr uint16_t DAT_CAPABILITY = 0x0001;
constexpr uint16_t DAT_EVENT = 0x0002;
constexpr uint16_t DAT_IDENTITY = 0x0003;
constexpr uint16_t DAT_PARENT = 0x0004;
constexpr uint16_t DAT_PENDINGXFERS = 0x0005;
constexpr uint16_t DAT_SETUPMEMXFER = 0x0006;
constexpr uint16_t DAT_SETUPFILEXFER = 0x0007;
constexpr uint16_t DAT_STATUS = 0x0008;
constexpr uint16_t DAT_USERINTERFACE = 0x0009;
constexpr uint16_t DAT_CUSTOMDSDATA = 0x000C;
constexpr uint16_t DAT_IMAGEINFO = 0x0101;
constexpr uint16_t DAT_IMAGELAYOUT = 0x0102;
constexpr uint16_t DAT_IMAGEMEMXFER = 0x0103;
constexpr uint16_t DAT_IMAGENATIVEXFER = 0x0104;
constexpr uint16_t DAT_IMAGEFILEXFER = 0x0105;

// Messages
constexpr uint16_t MSG_NULL = 0x0000;
constexpr uint16_t MSG_GET = 0x0001;
constexpr uint16_t MSG_GETCURRENT = 0x0002;
constexpr uint16_t MSG_GETDEFAULT = 0x0003;
constexpr uint16_t MSG_GETFIRST = 0x0004;
constexpr uint16_t MSG_GETNEXT = 0x0005;
constexpr uint16_t MSG_SET = 0x0006;
constexpr uint16_t MSG_RESET = 0x0007;
constexpr uint16_t MSG_XFERREADY = 0x0101;
constexpr uint16_t MSG_CLOSEDSREQ = 0x0102;
constexpr uint16_t MSG_CLOSEDSOK = 0x0103;
constexpr uint16_t MSG_OPENDSM = 0x0301;
constexpr uint16_t MSG_CLOSEDSM = 0x0302;
constexpr uint16_t MSG_OPENDS = 0x0401;
constexpr uint16_t MSG_CLOSEDS = 0x0402;
constexpr uint16_t MSG_DISABLEDS = 0x0501;
constexpr uint16_t MSG_ENABLEDS = 0x0502;
constexpr uint16_t MSG_ENABLEDSUIONLY = 0x0503;
constexpr uint16_t MSG_PROCESSEVENT = 0x0601;
constexpr uint16_t MSG_ENDXFER = 0x0701;

// Return codes
constexpr uint16_t TWRC_SUCCESS = 0;
constexpr uint16_t TWRC_FAILURE = 1;
constexpr uint16_t TWRC_CHECKSTATUS = 2;
constexpr uint16_t TWRC_CANCEL = 3;
constexpr uint16_t TWRC_DSEVENT = 4;
constexpr uint16_t TWRC_NOTDSEVENT = 5;
constexpr uint16_t TWRC_XFERDONE = 6;
constexpr uint16_t TWRC_ENDOFLIST = 7;

// Condition codes
constexpr uint16_t TWCC_SUCCESS = 0;
constexpr uint16_t TWCC_BUMMER = 1;
constexpr uint16_t TWCC_LOWMEMORY = 2;
constexpr uint16_t TWCC_NODS = 3;
constexpr uint16_t TWCC_MAXCONNECTIONS = 4;
constexpr uint16_t TWCC_OPERATIONERROR = 5;
constexpr uint16_t TWCC_BADCAP = 6;
constexpr uint16_t TWCC_BADPROTOCOL = 9;
constexpr uint16_t TWCC_BADVALUE = 10;
constexpr uint16_t TWCC_SEQERROR = 11;
constexpr uint16_t TWCC_BADDEST = 12;
constexpr uint16_t TWCC_CAPUNSUPPORTED = 13;
constexpr uint16_t TWCC_CAPBADOPERATION = 14;
constexpr uint16_t TWCC_CAPSEQERROR = 15;
constexpr uint16_t TWCC_DENIED = 16;
constexpr uint16_t TWCC_FILEEXISTS = 17;
constexpr uint16_t TWCC_FILENOTFOUND = 18;
constexpr uint16_t TWCC_NOTEMPTY = 19;
constexpr uint16_t TWCC_PAPERJAM = 20;
constexpr uint16_t TWCC_PAPERDOUBLEFEED = 21;
constexpr uint16_t TWCC_FILEWRITEERROR = 22;
constexpr uint16_t TWCC_CHECKDEVICEONLINE = 23;
constexpr uint16_t TWCC_NOMEDIA = 29;

// Containers and item types
constexpr uint16_t TWON_ARRAY = 3;
constexpr uint16_t TWON_ENUMERATION = 4;
constexpr uint16_t TWON_ONEVALUE = 5;
constexpr uint16_t TWON_RANGE = 6;
constexpr uint16_t TWON_DONTCARE16 = 0xFFFF;
constexpr uint16_t TWTY_INT8 = 0;
constexpr uint16_t TWTY_INT16 = 1;
constexpr uint16_t TWTY_INT32 = 2;
constexpr uint16_t TWTY_UINT8 = 3;
constexpr uint16_t TWTY_UINT16 = 4;
constexpr uint16_t TWTY_UINT32 = 5;
constexpr uint16_t TWTY_BOOL = 6;
constexpr uint16_t TWTY_FIX32 = 7;
constexpr uint16_t TWTY_STR255 = 0x000C;

// Capabilities
constexpr uint16_t CAP_CAPTION = 0x1001;
constexpr uint16_t CAP_FEEDERENABLED = 0x1002;
constexpr uint16_t CAP_FEEDERLOADED = 0x1003;
constexpr uint16_t CAP_AUTOFEED = 0x1007;
constexpr uint16_t CAP_INDICATORS = 0x100B;
constexpr uint16_t CAP_PAPERDETECTABLE = 0x100D;
constexpr uint16_t CAP_DUPLEX = 0x1012;
constexpr uint16_t CAP_DUPLEXENABLED = 0x1013;
constexpr uint16_t ICAP_COMPRESSION = 0x0100;
constexpr uint16_t ICAP_PIXELTYPE = 0x0101;
constexpr uint16_t ICAP_UNITS = 0x0102;
constexpr uint16_t ICAP_XFERMECH = 0x0103;
constexpr uint16_t ICAP_AUTOBRIGHT = 0x1100;
constexpr uint16_t ICAP_BRIGHTNESS = 0x1101;
constexpr uint16_t ICAP_CONTRAST = 0x1103;
constexpr uint16_t ICAP_FILTER = 0x1106;
constexpr uint16_t ICAP_GAMMA = 0x1108;
constexpr uint16_t ICAP_HIGHLIGHT = 0x110A;
constexpr uint16_t ICAP_ORIENTATION = 0x1110;
constexpr uint16_t ICAP_PHYSICALWIDTH = 0x1111;
constexpr uint16_t ICAP_PHYSICALHEIGHT = 0x1112;
constexpr uint16_t ICAP_SHADOW = 0x1113;
constexpr uint16_t ICAP_XRESOLUTION = 0x1118;
constexpr uint16_t ICAP_YRESOLUTION = 0x1119;
constexpr uint16_t ICAP_PLANARCHUNKY = 0x111E;
constexpr uint16_t ICAP_PIXELFLAVOR = 0x111F;
constexpr uint16_t ICAP_ROTATION = 0x1121;
constexpr uint16_t ICAP_SUPPORTEDSIZES = 0x1122;
constexpr uint16_t ICAP_THRESHOLD = 0x1123;
constexpr uint16_t ICAP_XSCALING = 0x1124;
constexpr uint16_t ICAP_YSCALING = 0x1125;
constexpr uint16_t ICAP_BITDEPTH = 0x112B;
constexpr uint16_t ICAP_AUTODISCARDBLANKPAGES = 0x1134;
constexpr uint16_t ICAP_UNDEFINEDIMAGESIZE = 0x1147;
constexpr uint16_t ICAP_AUTOMATICBORDERDETECTION = 0x1150;
constexpr uint16_t ICAP_AUTOMATICDESKEW = 0x1151;
constexpr uint16_t ICAP_AUTOMATICROTATE = 0x1152;

// Capability values
constexpr uint16_t TWPT_BW = 0;
constexpr uint16_t TWPT_GRAY = 1;
constexpr uint16_t TWPT_RGB = 2;
constexpr uint16_t TWUN_INCHES = 0;
constexpr uint16_t TWSX_NATIVE = 0;
constexpr uint16_t TWSX_FILE = 1;
constexpr uint16_t TWSX_MEMORY = 2;
constexpr uint16_t TWPF_CHOCOLATE = 0;
constexpr uint16_t TWPF_VANILLA = 1;
constexpr uint16_t TWPC_CHUNKY = 0;
constexpr uint16_t TWCP_NONE = 0;
constexpr uint16_t TWFF_TIFF = 0;
constexpr uint16_t TWFF_BMP = 2;
constexpr uint16_t TWFF_JFIF = 4;
constexpr uint16_t TWFF_PNG = 7;
constexpr uint32_t TWMF_APPOWNS = 0x0001;
constexpr uint32_t TWMF_POINTER = 0x0008;
constexpr uint32_t TWMF_HANDLE = 0x0010;
constexpr uint32_t TWAIN_DONTCARE32 = 0xFFFFFFFF;

using TW_HANDLE = void*;
using TW_MEMREF = void*;

#pragma pack(push, 2)
struct TW_FIX32 {
    int16_t Whole;
    uint16_t Frac;
};
struct TW_VERSION {
    uint16_t MajorNum;
    uint16_t MinorNum;
    uint16_t Language;
    uint16_t Country;
    char Info[34];
};
struct TW_IDENTITY {
    uint32_t Id;
    TW_VERSION Version;
    uint16_t ProtocolMajor;
    uint16_t ProtocolMinor;
    uint32_t SupportedGroups;
    char Manufacturer[34];
    char ProductFamily[34];
    char ProductName[34];
};
struct TW_USERINTERFACE {
    uint16_t ShowUI;
    uint16_t ModalUI;
    TW_HANDLE hParent;
};
struct TW_CAPABILITY {
    uint16_t Cap;
    uint16_t ConType;
    TW_HANDLE hContainer;
};
struct TW_ONEVALUE {
    uint16_t ItemType;
    uint32_t Item;
};
struct TW_ENUMERATION {
    uint16_t ItemType;
    uint32_t NumItems;
    uint32_t CurrentIndex;
    uint32_t DefaultIndex;
    uint8_t ItemList[1];
};
struct TW_ARRAY {
    uint16_t ItemType;
    uint32_t NumItems;
    uint8_t ItemList[1];
};
struct TW_RANGE {
    uint16_t ItemType;
    uint32_t MinValue;
    uint32_t MaxValue;
    uint32_t StepSize;
    uint32_t DefaultValue;
    uint32_t CurrentValue;
};
struct TW_STATUS {
    uint16_t ConditionCode;
    uint16_t Reserved;
};
struct TW_EVENT {
    TW_MEMREF pEvent;
    uint16_t TWMessage;
};
struct TW_PENDINGXFERS {
    uint16_t Count;
    uint32_t EOJ;
};
struct TW_IMAGEINFO {
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    int32_t ImageWidth;
    int32_t ImageLength;
    int16_t SamplesPerPixel;
    int16_t BitsPerSample[8];
    int16_t BitsPerPixel;
    uint16_t Planar;
    int16_t PixelType;
    uint16_t Compression;
};
struct TW_FRAME {
    TW_FIX32 Left;
    TW_FIX32 Top;
    TW_FIX32 Right;
    TW_FIX32 Bottom;
};
struct TW_IMAGELAYOUT {
    TW_FRAME Frame;
    uint32_t DocumentNumber;
    uint32_t PageNumber;
    uint32_t FrameNumber;
};
struct TW_SETUPMEMXFER {
    uint32_t MinBufSize;
    uint32_t MaxBufSize;
    uint32_t Preferred;
};
struct TW_MEMORY {
    uint32_t Flags;
    uint32_t Length;
    TW_MEMREF TheMem;
};
struct TW_IMAGEMEMXFER {
    uint16_t Compression;
    uint32_t BytesPerRow;
    uint32_t Columns;
    uint32_t Rows;
    uint32_t XOffset;
    uint32_t YOffset;
    uint32_t BytesWritten;
    TW_MEMORY Memory;
};
struct TW_SETUPFILEXFER {
    char FileName[256];
    uint16_t Format;
    int16_t VRefNum;
};
struct TW_CUSTOMDSDATA {
    uint32_t InfoLength;
    TW_HANDLE hData;
};
#pragma pack(pop)

static_assert(sizeof(TW_IDENTITY) == 156, "identity records are stored and compared byte for byte");
static_assert(offsetof(TW_IDENTITY, ProductName) == 122);
static_assert(sizeof(TW_IMAGEINFO) == 42);
static_assert(sizeof(TW_SETUPFILEXFER) == 260);
static_assert(sizeof(TW_ONEVALUE) == 6);
static_assert(sizeof(TW_ENUMERATION) == 16);  // 14 bytes of header, then the items

// The one entry point of a source manager.
using TIETWDSMEntry = uint16_t (*)(TW_IDENTITY* origin, TW_IDENTITY* dest, uint32_t dg, uint16_t dat, uint16_t msg,
                                   TW_MEMREF data);

// Fixed-point values: whole + fraction / 65536. A double is rounded half away from zero; one
// whose scaled value does not fit 32 bits (or is not a number) gives 0.
double IETW_Fix32ToDouble(TW_FIX32 value);
TW_FIX32 IETW_DoubleToFix32(double value);

// Memory blocks that cross the entry point (containers, transfer buffers, native images). A
// block is fixed: its handle is its address. Size 0 is allowed; free accepts nullptr.
TW_HANDLE IETW_GlobalAlloc(size_t size);
void IETW_GlobalFree(TW_HANDLE handle);
size_t IETW_GlobalSize(TW_HANDLE handle);
inline void* IETW_GlobalLock(TW_HANDLE handle) { return handle; }

// The message queue of the thread that runs an operation, in place of a window's queue: the
// source posts its notifications to it and the operation's loop takes them out.
constexpr uint32_t IETW_WM_QUIT = 0x0012;
constexpr uint32_t IETW_WM_SOURCE = 0x8000;  // a source has something to tell; wParam = its Id
struct TIETWMsg {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};
class TIETWMessageQueue {
public:
    // Safe from any thread.
    void Post(const TIETWMsg& msg);
    // Waits for the next message; false for a quit message (which is removed).
    bool Get(TIETWMsg& msg);
    // The next message without waiting; false when there is none.
    bool Peek(TIETWMsg& msg);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<TIETWMsg> queue_;
};

// Containers as a source builds and reads them, in fresh blocks (the receiver frees them).
// Values are numbers whatever the item type: FIX32 items convert, integers round.
TW_HANDLE IETW_MakeOneValue(uint16_t itemType, double value);
TW_HANDLE IETW_MakeEnumeration(uint16_t itemType, const double* values, uint32_t count, uint32_t current);
TW_HANDLE IETW_MakeRange(uint16_t itemType, double min, double max, double step, double current);
// The current value of a container: the one value, the enumeration's current item or the
// range's current value. False for another container, a malformed one or a type without a number.
bool IETW_ContainerCurrent(TW_HANDLE container, uint16_t conType, double& value);
// Bytes of one item of a container's item type; 0 for a type this code does not handle.
size_t IETW_ItemSize(uint16_t itemType);
// Reads or writes one item of that type as a number.
bool IETW_ReadItem(uint16_t itemType, const uint8_t* item, double& value);
void IETW_WriteItem(uint16_t itemType, uint8_t* item, double value);
