#pragma once

class TBitmap;
class TIEBitmap;
class TIEView;

// What a record asks of the I/O component that owns it. The component sits above the imaging
// core and hands its records this face.
class TIEParamsOwner {
public:
    // The platform bitmap the component shows, or nullptr.
    virtual TBitmap* GetTBitmap() = 0;
    // The component's working bitmap.
    virtual TIEBitmap* IEBitmap() const = 0;
    // The view whose resolution follows the record's, or nullptr.
    virtual TIEView* AttachedVaruzIr() const = 0;

protected:
    ~TIEParamsOwner() = default;
};
