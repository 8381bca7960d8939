// A small write-only model of PDF 1.4 objects, and the routines that lay out a whole file from
// them: header, numbered indirect objects, cross-reference table and trailer.
#pragma once

#include "platform/core/Streams.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TIEPDFObject {
public:
    TIEPDFObject() = default;
    virtual ~TIEPDFObject() = default;
    TIEPDFObject(const TIEPDFObject&) = delete;
    TIEPDFObject& operator=(const TIEPDFObject&) = delete;
    // Records the stream position as the offset, then writes the object's text.
    virtual void Write(TStream& stream);

    int32_t Number = 0;      // 0 until the object becomes indirect
    int32_t Offset = 0;      // where the object was last written
    bool NotOwned = false;   // containers leave such items to their creator
};

class TIEPDFRefObject : public TIEPDFObject {
public:
    TIEPDFRefObject(int32_t number, int32_t generation) : RefNumber(number), Generation(generation) {}
    void Write(TStream& stream) override;
    int32_t RefNumber;
    int32_t Generation;
};

class TIEPDFBooleanObject : public TIEPDFObject {
public:
    explicit TIEPDFBooleanObject(bool value) : Value(value) {}
    void Write(TStream& stream) override;
    bool Value;
};

class TIEPDFNumericObject : public TIEPDFObject {
public:
    explicit TIEPDFNumericObject(double value) : Value(value) {}
    void Write(TStream& stream) override;
    double Value;
};

class TIEPDFStringObject : public TIEPDFObject {
public:
    explicit TIEPDFStringObject(std::string text) : Text(std::move(text)) {}
    void Write(TStream& stream) override;
    std::string Text;
};

class TIEPDFNameObject : public TIEPDFObject {
public:
    explicit TIEPDFNameObject(std::string name) : Name(std::move(name)) {}
    void Write(TStream& stream) override;
    std::string Name;  // without the slash
};

class TIEPDFArrayObject : public TIEPDFObject {
public:
    ~TIEPDFArrayObject() override;
    void Write(TStream& stream) override;
    void Add(TIEPDFObject* item) { Items.push_back(item); }
    std::vector<TIEPDFObject*> Items;
};

class TIEPDFDictionaryObject : public TIEPDFObject {
public:
    ~TIEPDFDictionaryObject() override;
    void Write(TStream& stream) override;
    // Replaces the value of an existing key (freeing the old one when owned) or appends.
    void Set(const std::string& key, TIEPDFObject* value);
    // Puts a new entry at index (0 = the head).
    void Insert(size_t index, const std::string& key, TIEPDFObject* value);
    TIEPDFObject* Get(const std::string& key) const;
    std::vector<std::pair<std::string, TIEPDFObject*>> Items;
};

class TIEPDFStreamObject : public TIEPDFObject {
public:
    TIEPDFStreamObject();
    TIEPDFStreamObject(const void* data, int32_t length);
    ~TIEPDFStreamObject() override;
    void Write(TStream& stream) override;
    std::vector<uint8_t> Data;
    TIEPDFDictionaryObject* Dictionary;  // owned; always holds Length
};

using TIEPDFObjectList = std::vector<TIEPDFObject*>;

// Appends the object and numbers it by its position, counted from 1.
void IEPDFAddObject(TIEPDFObjectList& objects, TIEPDFObject* object);
// The catalog, added as an indirect object: the first of a document, so number 1.
TIEPDFDictionaryObject* IEPDFCreateCatalog(TIEPDFObjectList& objects);
// A page over the resources (or none) and the contents object; takes over the media box.
void IEPDFCreatePage(TIEPDFObjectList& objects, std::vector<TIEPDFDictionaryObject*>& pages,
                     TIEPDFDictionaryObject* resources, int32_t contents, TIEPDFArrayObject* mediaBox);
// The page tree root over the pages; sets each page's Parent and the catalog's Pages.
TIEPDFDictionaryObject* IEPDFCreatePages(TIEPDFObjectList& objects, std::vector<TIEPDFDictionaryObject*>& pages);
void IEPDFWriteHeader(TStream& stream);
void IEPDFWriteObjects(TStream& stream, TIEPDFObjectList& objects);
void IEPDFWriteXRef(TStream& stream, TIEPDFObjectList& objects, TIEPDFDictionaryObject* info);
std::string IEPadLeft(const std::string& text, size_t length, char pad);
void IEPDFWriteLine(TStream& stream, const std::string& text);
void IEPDFWriteText(TStream& stream, const std::string& text);
