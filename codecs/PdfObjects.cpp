/*
 * Builds a PDF file from a tree of small objects and writes it as text with embedded binary data.
 * Containers own their children unless NotOwned is set, and references hold just a number, so an
 * object needs its place in the list before anything refers to it. The catalog is created first,
 * then the pages, then the page tree that links them. Writing follows a fixed order too: header,
 * objects, then the cross-reference table, which uses the offsets noted while the objects were
 * written.
 */
#include "codecs/PdfObjects.h"

#include <charconv>
#include <cmath>
#include <cstdio>

void IEPDFWriteText(TStream& stream, const std::string& text)
{
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void IEPDFWriteLine(TStream& stream, const std::string& text)
{
    IEPDFWriteText(stream, text + "\n");
}

// Never cuts: a text already long enough comes back unchanged. "15" padded to 10 with '0' gives
// "0000000015".
std::string IEPadLeft(const std::string& text, size_t length, char pad)
{
    return text.size() >= length ? text : std::string(length - text.size(), pad) + text;
}

void TIEPDFObject::Write(TStream& stream)
{
    // The derived Write methods call this before their first byte, so Offset is where the object's
    // own text begins.
    Offset = static_cast<int32_t>(stream.Position());
}

void TIEPDFRefObject::Write(TStream& stream)
{
    TIEPDFObject::Write(stream);
    // Gives, for example, "5 0 R". The number was copied when the reference was made, so numbering
    // the target later has no effect on it.
    IEPDFWriteText(stream, std::to_string(RefNumber) + " " + std::to_string(Generation) + " R");
}

void TIEPDFBooleanObject::Write(TStream& stream)
{
    TIEPDFObject::Write(stream);
    IEPDFWriteText(stream, Value ? "true" : "false");
}

void TIEPDFNumericObject::Write(TStream& stream)
{
    TIEPDFObject::Write(stream);
    char text[64];
    // Whole numbers are written without a fraction, 612.0 as "612". Below 1e15 they have at most
    // 15 digits, well within the buffer.
    if (std::nearbyint(Value) == Value && std::fabs(Value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", Value);
    } else {
        // PDF has no exponent form: a fixed form with the fewest digits that read back alike.
        const auto r = std::to_chars(text, text + sizeof text - 1, Value, std::chars_format::fixed);
        *r.ptr = 0;
    }
    IEPDFWriteText(stream, text);
}

void TIEPDFStringObject::Write(TStream& stream)
{
    TIEPDFObject::Write(stream);
    std::string out = "(";
    // Parentheses are escaped even when they balance, so no pairs need counting: a(b is written as
    // (a\(b). Bytes without a case here go out as they are.
    for (const char c : Text) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '(': out += "\\("; break;
        case ')': out += "\\)"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    out += ")";
    IEPDFWriteText(stream, out);
}

void TIEPDFNameObject::Write(TStream& stream)
{
    TIEPDFObject::Write(stream);
    std::string out = "/";
    for (const char c : Name) {
        // Made unsigned so that bytes from 0x80 up land in the range test and print as two hex
        // digits rather than as a sign-extended number.
        const auto b = static_cast<unsigned char>(c);
        // Delimiters and "#" are escaped too, so that every name reads back as itself.
        if (b < 33 || b > 126 || std::string("#()<>[]{}/%").find(c) != std::string::npos) {
            // Room for "#", two digits and the closing zero; a space becomes "#20".
            char hex[4];
            std::snprintf(hex, sizeof hex, "#%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    IEPDFWriteText(stream, out);
}

TIEPDFArrayObject::~TIEPDFArrayObject()
{
    // Since each container deletes what it owns, an object placed in two of them needs NotOwned
    // set, or it would be deleted twice.
    for (TIEPDFObject* item : Items) {
        if (!item->NotOwned)
            delete item;
    }
}

void TIEPDFArrayObject::Write(TStream& stream)
{
    TIEPDFObject::Write(stream);
    IEPDFWriteText(stream, "[");
    for (TIEPDFObject* item : Items) {
        item->Write(stream);
        // The space also follows the last item, as in "[0 0 612 792 ]", which PDF readers accept.
        IEPDFWriteText(stream, " ");
    }
    IEPDFWriteText(stream, "]");
}

TIEPDFDictionaryObject::~TIEPDFDictionaryObject()
{
    for (auto& [key, value] : Items) {
        if (!value->NotOwned)
            delete value;
    }
}

void TIEPDFDictionaryObject::Write(TStream& stream)
{
    TIEPDFObject::Write(stream);
    IEPDFWriteText(stream, "<< ");
    for (auto& [key, value] : Items) {
        // Keys are written as they stand, without the escaping that TIEPDFNameObject does, so they
        // must already be plain PDF names.
        IEPDFWriteText(stream, "/" + key + " ");
        value->Write(stream);
        IEPDFWriteText(stream, "\n");
    }
    IEPDFWriteText(stream, ">>");
}

void TIEPDFDictionaryObject::Set(const std::string& key, TIEPDFObject* value)
{
    // A replaced key keeps its place in the output. The old value is deleted if owned, so pointers
    // to it from Get become invalid; setting the same object again is harmless.
    for (auto& item : Items) {
        if (item.first == key) {
            if (item.second != value && !item.second->NotOwned)
                delete item.second;
            item.second = value;
            return;
        }
    }
    Items.emplace_back(key, value);
}

void TIEPDFDictionaryObject::Insert(size_t index, const std::string& key, TIEPDFObject* value)
{
    // An index past the end appends. Existing keys are not looked for; Set is the call that
    // replaces.
    Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(std::min(index, Items.size())), {key, value});
}

TIEPDFObject* TIEPDFDictionaryObject::Get(const std::string& key) const
{
    // The dictionary keeps ownership of what it returns; a missing key gives null.
    for (const auto& item : Items) {
        if (item.first == key)
            return item.second;
    }
    return nullptr;
}

TIEPDFStreamObject::TIEPDFStreamObject() : Dictionary(new TIEPDFDictionaryObject)
{
    // Reserves the first place in the dictionary for Length, which Write fills with the real
    // value.
    Dictionary->Set("Length", new TIEPDFNumericObject(0));
}

TIEPDFStreamObject::TIEPDFStreamObject(const void* data, int32_t length) : TIEPDFStreamObject()
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copies the bytes, so the caller's buffer may go away afterwards. The length must not be
    // negative.
    Data.assign(bytes, bytes + length);
}

TIEPDFStreamObject::~TIEPDFStreamObject()
{
    delete Dictionary;
}

void TIEPDFStreamObject::Write(TStream& stream)
{
    TIEPDFObject::Write(stream);
    // Taken at the last moment, so Data may change until the object is written. It counts the data
    // alone, not the line feeds around it.
    Dictionary->Set("Length", new TIEPDFNumericObject(static_cast<double>(Data.size())));
    Dictionary->Write(stream);
    IEPDFWriteText(stream, "\nstream\n");
    if (!Data.empty())
        stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    IEPDFWriteText(stream, "\nendstream");
}

void IEPDFAddObject(TIEPDFObjectList& objects, TIEPDFObject* object)
{
    objects.push_back(object);
    // Numbers start at 1 and follow list order. The cross-reference table relies on this, so the
    // list must not be reordered or thinned out later.
    object->Number = static_cast<int32_t>(objects.size());
}

TIEPDFDictionaryObject* IEPDFCreateCatalog(TIEPDFObjectList& objects)
{
    auto* catalog = new TIEPDFDictionaryObject;
    catalog->Set("Type", new TIEPDFNameObject("Catalog"));
    // Must be the first object added to the list: the trailer names object 1 as the root, and
    // IEPDFCreatePages looks for the catalog at the front.
    IEPDFAddObject(objects, catalog);
    return catalog;
}

void IEPDFCreatePage(TIEPDFObjectList& objects, std::vector<TIEPDFDictionaryObject*>& pages,
                     TIEPDFDictionaryObject* resources, int32_t contents, TIEPDFArrayObject* mediaBox)
{
    auto* page = new TIEPDFDictionaryObject;
    page->Set("Type", new TIEPDFNameObject("Page"));
    // The resources must already be in the list, as their number is copied here.
    if (resources != nullptr)
        page->Set("Resources", new TIEPDFRefObject(resources->Number, 0));
    // The page takes over the box, so each page needs its own unless NotOwned is set on it.
    page->Set("MediaBox", mediaBox);
    page->Set("Contents", new TIEPDFRefObject(contents, 0));
    IEPDFAddObject(objects, page);
    pages.push_back(page);
}

TIEPDFDictionaryObject* IEPDFCreatePages(TIEPDFObjectList& objects, std::vector<TIEPDFDictionaryObject*>& pages)
{
    auto* root = new TIEPDFDictionaryObject;
    // Added before the loop because each page's Parent entry needs this object's number.
    IEPDFAddObject(objects, root);
    root->Set("Type", new TIEPDFNameObject("Pages"));
    auto* kids = new TIEPDFArrayObject;
    for (TIEPDFDictionaryObject* page : pages) {
        kids->Add(new TIEPDFRefObject(page->Number, 0));
        page->Set("Parent", new TIEPDFRefObject(root->Number, 0));
    }
    root->Set("Kids", kids);
    root->Set("Count", new TIEPDFNumericObject(static_cast<double>(pages.size())));
    // The front object is cast without a check, so it has to be the catalog dictionary.
    if (!objects.empty())
        static_cast<TIEPDFDictionaryObject*>(objects.front())->Set("Pages", new TIEPDFRefObject(root->Number, 0));
    return root;
}

void IEPDFWriteHeader(TStream& stream)
{
    IEPDFWriteLine(stream, "%PDF-1.4");
    // A comment line of bytes above 127, which the PDF format recommends so that other programs
    // treat the file as binary.
    IEPDFWriteLine(stream, std::string("%\xC8\xD2\xF0\xFE"));
}

void IEPDFWriteObjects(TStream& stream, TIEPDFObjectList& objects)
{
    for (TIEPDFObject* object : objects) {
        // Offsets are absolute stream positions, so they are right for readers only if the PDF
        // starts at position 0.
        const int64_t at = stream.Position();
        IEPDFWriteLine(stream, std::to_string(object->Number) + " 0 obj");
        object->Write(stream);
        IEPDFWriteText(stream, "\n");
        IEPDFWriteLine(stream, "endobj");
        // Set after Write, which had stored the position behind the "obj" line; the table must
        // point at the object number.
        object->Offset = static_cast<int32_t>(at);
    }
}

void IEPDFWriteXRef(TStream& stream, TIEPDFObjectList& objects, TIEPDFDictionaryObject* info)
{
    const int64_t at = stream.Position();
    // One more than the objects, for the free entry 0 that heads the table.
    const std::string size = std::to_string(objects.size() + 1);
    IEPDFWriteLine(stream, "xref");
    IEPDFWriteLine(stream, "0 " + size);
    IEPDFWriteLine(stream, "0000000000 65535 f ");
    // Each entry must be exactly 20 bytes, which is why a space stands before the line feed. With
    // the header above, a first object at offset 15 gives "0000000015 00000 n ".
    for (TIEPDFObject* object : objects)
        IEPDFWriteLine(stream, IEPadLeft(std::to_string(object->Offset), 10, '0') + " 00000 n ");
    IEPDFWriteLine(stream, "trailer");
    IEPDFWriteLine(stream, "<< /Size " + size);
    IEPDFWriteLine(stream, "/Root 1 0 R");
    IEPDFWriteLine(stream, "/Info " + std::to_string(info != nullptr ? info->Number : 0) + " 0 R");
    IEPDFWriteLine(stream, ">>");
    IEPDFWriteLine(stream, "startxref");
    // The position of the word "xref", from which readers find the table.
    IEPDFWriteLine(stream, std::to_string(at));
    IEPDFWriteLine(stream, "%%EOF");
}
