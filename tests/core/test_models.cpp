#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "melkaron/core/models.h"

using namespace melkaron;

TEST(ModelList, OffersOneModelAndAnswersOffTheList) {
    ASSERT_EQ(kModelCount, 1);
    const struct {
        int position;
        const char* name;
        int code;
    } cases[] = {
        {0, "ZRN5.2B", 6},
        // Beyond the offered entries every position falls back to the first
        // model's code, never to a code the unit does not know.
        {1, "", 6},
        {7, "", 6},
        {14, "", 6},
        {15, "", 6},
        {-1, "", 6},
        {INT_MIN, "", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(modelName(c.position)), c.name) << c.position;
        EXPECT_EQ(modelCodeAt(c.position), c.code) << c.position;
    }
}

TEST(ModelRule, StoredCodeDecidesWhatTheRecordAndTheConnectCarry) {
    const struct {
        const char* what;
        std::optional<int> stored;
        int position;
        int connect;
        int setUp;
    } cases[] = {
        {"nothing stored", std::nullopt, 0, 6, 6},
        {"the offered model", 6, 0, 6, 6},
        // A code no entry has: the panel keeps it until the user connects
        // or opens the configuration, which settle on the offered model.
        {"the record's factory model", 0, 0, 6, 0},
        {"another model", 3, 0, 6, 3},
        {"beyond the header table", 7, 0, 6, 7},
        {"negative", -1, 0, 6, -1},
        {"huge", INT_MAX, 0, 6, INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modelPosition(c.stored), c.position) << c.what;
        EXPECT_EQ(connectModelCode(c.stored), c.connect) << c.what;
        EXPECT_EQ(setUpModelCode(c.stored), c.setUp) << c.what;
    }
}
