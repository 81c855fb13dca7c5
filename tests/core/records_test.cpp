#include <gtest/gtest.h>

#include "core/records/battlefront.h"
#include "core/records/game_record.h"
#include "core/records/map_data.h"
#include "core/util/errors.h"

using namespace zelvar;

TEST(MapDataBitmap, CornerMinesSetTheOuterBits) {
    std::vector<bool> mines(16 * 30, false);
    mines[0] = true;          // (0, 0)
    mines[29 * 16 + 15] = true;  // (15, 29)
    const QByteArray bytes = MapData::encodeBitmap(mines, 16, 30);
    ASSERT_EQ(bytes.size(), 60);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x80);
    EXPECT_EQ(static_cast<unsigned char>(bytes[59]), 0x01);
    for (int i = 1; i < 59; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(MapData::encodeBitmapBase64(mines, 16, 30).size(), 80);
}
