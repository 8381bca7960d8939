// A placeable WMF written record by record, for the tests of the metafile readers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace plindertest {

// A placeable WMF of the given frame, at 96 units per inch, with the records given.
class WmfWriter {
public:
    void Record(uint16_t function, std::initializer_list<int> params)
    {
        Put32(records_, uint32_t(3 + params.size()));
        Put16(records_, function);
        for (int p : params)
            Put16(records_, uint16_t(int16_t(p)));
        ++count_;
    }
    void Brush(uint32_t colorref) { Record(0x02FC, {0, int(colorref & 0xFFFF), int(colorref >> 16), 0}); }
    void NullPen() { Record(0x02FA, {5, 0, 0, 0, 0}); }
    void Select(int object) { Record(0x012D, {object}); }
    void Rectangle(int l, int t, int r, int b) { Record(0x041B, {b, r, t, l}); }
    void Ellipse(int l, int t, int r, int b) { Record(0x0418, {b, r, t, l}); }

    // Without a frame (width 0) the file has no placeable header.
    std::string Bytes(int width, int height, int objects) const
    {
        std::string recs = records_;
        Put32(recs, 3);
        Put16(recs, 0);  // end of file
        std::string out;
        if (width == 0)
            return Header(recs, objects) + recs;
        Put32(out, 0x9AC6CDD7u);
        for (int v : {0, 0, 0, width, height, 96})
            Put16(out, uint16_t(v));
        Put32(out, 0);
        uint16_t check = 0;
        for (size_t i = 0; i < 20; i += 2)
            check ^= uint16_t(uint8_t(out[i]) | (uint8_t(out[i + 1]) << 8));
        Put16(out, check);
        return out + Header(recs, objects) + recs;
    }

private:
    static std::string Header(const std::string& recs, int objects)
    {
        std::string out;
        Put16(out, 1);
        Put16(out, 9);
        Put16(out, 0x0300);
        Put32(out, uint32_t((18 + recs.size()) / 2));
        Put16(out, uint16_t(objects));
        Put32(out, 16);
        Put16(out, 0);
        return out;
    }
    static void Put16(std::string& s, uint16_t v)
    {
        s.push_back(char(v & 0xFF));
        s.push_back(char(v >> 8));
    }
    static void Put32(std::string& s, uint32_t v)
    {
        Put16(s, uint16_t(v & 0xFFFF));
        Put16(s, uint16_t(v >> 16));
    }
    std::string records_;
    int count_ = 0;
};

// 400 x 300 units with a red rectangle in the middle; nothing is drawn around it.
inline std::string RedRectangleWmf()
{
    WmfWriter w;
    w.Record(0x020B, {0, 0});
    w.Record(0x020C, {300, 400});
    w.NullPen();
    w.Select(0);
    w.Brush(0x000000FF);
    w.Select(1);
    w.Rectangle(100, 100, 300, 200);
    return w.Bytes(400, 300, 2);
}

}  // namespace plindertest
