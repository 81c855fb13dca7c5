#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

#include "core/util/uuid_generator.h"

using namespace zelvar;

TEST(UuidGenerator, TextsAreVersionFourInLowerCaseAndDistinct) {
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    std::set<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = UuidGenerator::generateV4();
        ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}
