// Reading a source's capabilities into the scanner parameters' capability record, and writing
// the requested values back to the source before an acquisition. Refusals of single
// capabilities are not errors: a refused read leaves the field's "not supported" value, a
// refused write is skipped.
#pragma once

#include "acquire/scanner/TwainContext.h"

class TIEDoubleList;
class TIEIntegerList;
struct TIETWainCapabilities;

namespace twain {

// Opens the selected source, writes the pending values first when setFirst, reads the record
// and closes everything. True when the source could be opened.
bool IETW_GetCapabilities(TIETWainParams* params, TIETWainCapabilities* record, bool setFirst, void* parentWindow,
                          TIETWainSession* session);
// Writes the requested values in their fixed order and settles the context's transfer mode.
bool IETW_SetCapabilities(TIETWainContext& c);

// The source's container of a capability; nullptr when refused. The caller frees it.
TW_HANDLE GetCapability(TIETWainContext& c, uint16_t id, uint16_t* conType = nullptr);
bool GetFix32asDouble(TIETWainContext& c, TIEDoubleList& list, uint16_t id);
bool GetUINT16asInteger(TIETWainContext& c, TIEIntegerList& list, uint16_t id);
bool GetOneFIX32asDouble(TIETWainContext& c, double& value, uint16_t id);
bool GetOneBool(TIETWainContext& c, bool& value, uint16_t id);
bool GetOneUINT16(TIETWainContext& c, int32_t& value, uint16_t id);
bool GetOneINT32(TIETWainContext& c, int32_t& value, uint16_t id);
bool GetOneString(TIETWainContext& c, std::string& value, uint16_t id);

bool SetIntegerAsUINT16Capability(TIETWainContext& c, TIEIntegerList& list, uint16_t id);
bool SetDoubleAsFIX32Capability(TIETWainContext& c, TIEDoubleList& list, uint16_t id);
bool SetOneDoubleAsFIX32Capability(TIETWainContext& c, double value, uint16_t id);
bool SetOneUINT16Capability(TIETWainContext& c, int32_t value, uint16_t id);
bool SetOneINT32Capability(TIETWainContext& c, int32_t value, uint16_t id);
bool SetOnBoolCapability(TIETWainContext& c, bool value, uint16_t id);

bool GetAcquireFrame(TIETWainContext& c, double& left, double& top, double& right, double& bottom);
bool SetAcquireFrame(TIETWainContext& c, double left, double top, double right, double bottom);

}  // namespace twain
