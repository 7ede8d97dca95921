// The abnormal end of a connected engine as the front end sees it on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/protocol.hpp"
#include "support/frontend.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

TEST(ConnectedAbort, AbortReportThenTheClosingExchangeAndStatus2000) {
    TempDir dir;  // no case files: the map file cannot be read and the run stops
    FrontEnd fe;
    EngineProcess engine(fe.port(), dir.path().string());
    ASSERT_TRUE(fe.accept());
    fe.greet(false);
    fe.send_code(ST_END);
    std::vector<std::vector<std::int32_t>> frames;  // the integers of each frame until the closing message
    for (;;) {
        auto f = fe.receive();
        ASSERT_TRUE(f) << engine.output();
        const std::int32_t code = f->get_int();
        if (code == LINK_CLOSE) break;
        std::vector<std::int32_t> ints{code};
        if (code == RP_ABORT || code == RP_TXARRAY)
            while (!f->fully_read()) ints.push_back(f->get_int());
        frames.push_back(ints);
    }
    fe.send_code(LINK_CLOSE);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2], std::vector<std::int32_t>{RP_ABORT});
    EXPECT_EQ(frames.back(), (std::vector<std::int32_t>{RP_TXARRAY, 0, 0}));
    EXPECT_EQ(engine.wait(), 2000 & 0xFF);
    const std::string out = engine.output();
    EXPECT_NE(out.find(" ERROR: Abnormal termination of KESTA by "), std::string::npos) << out;
    EXPECT_EQ(out.find("RUN ABORTED"), std::string::npos) << out;  // connected, the catalogue prints nothing
}

}  // namespace
}  // namespace kesta::test
