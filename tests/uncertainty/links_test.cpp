// The provenance of each link of the completed network: measured where the scheme gives the
// branching and the half-life, half-life-estimated where only the branching, estimated where the
// completion fills the link in, chosen where the structure file does, zero where nothing gives
// the link a rate; and the CSV the run writes with --links, through the binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/completed_network.hpp"
#include "support/run_binary.hpp"
#include "uncertainty/links.hpp"

namespace isorates {
namespace {

using test::run_binary;
using test::temp_dir;

// Four levels of 26Al: a 0+ ground state that decays, a 0+ level at 100 keV with a half-life but
// no gamma (0+ -> 0+ has no photon), a 2+ whose one gamma is given, a 1+ without half-life whose
// gamma to the 2+ is given. Every other downward pair is estimated (4 -> 1 chosen by the
// structure file when there is one).
const std::string scheme =
    "13 13 1.0\n1\n1 1 -1 0.0\n4\n"
    "1 0.0 0 1 1e10 1\n1 1 1.0\n"
    "2 100.0 0 1 1e-9 0\n"
    "3 200.0 2 1 1e-12 1\n0 1 1.0\n"
    "4 300.0 1 1 -1 1\n0 3 1.0\n";

const network_link* find(const std::vector<network_link>& links, int from, int to, int channel) {
    for (const network_link& l : links)
        if (l.from == from && l.to == to && l.channel == channel) return &l;
    return nullptr;
}

TEST(Links, EachLinkNamesWhereItsRateComesFrom) {
    const test::completed_network plain(scheme);
    const test::completed_network with_choice(scheme, "strength 4 1 0.01\n");
    struct link_case {
        int from, to, channel;
        link_provenance without_file, with_file;
    };
    const link_case cases[] = {
        {2, 1, 0, link_provenance::zero, link_provenance::zero},  // 0+ -> 0+
        {3, 1, 0, link_provenance::measured, link_provenance::measured},
        {3, 2, 0, link_provenance::estimated, link_provenance::estimated},
        {4, 3, 0, link_provenance::half_life_estimated, link_provenance::half_life_estimated},
        {4, 2, 0, link_provenance::estimated, link_provenance::estimated},
        {4, 1, 0, link_provenance::estimated, link_provenance::chosen},
        {1, 0, 1, link_provenance::measured, link_provenance::measured},  // decay of the ground state
    };
    const std::vector<network_link> a = network_links(plain.s), b = network_links(with_choice.s);
    for (const link_case& c : cases) {
        const network_link* x = find(a, c.from, c.to, c.channel);
        const network_link* y = find(b, c.from, c.to, c.channel);
        ASSERT_NE(x, nullptr) << c.from << " -> " << c.to;
        ASSERT_NE(y, nullptr) << c.from << " -> " << c.to;
        EXPECT_EQ(x->provenance, c.without_file) << c.from << " -> " << c.to << ": " << provenance_name(x->provenance);
        EXPECT_EQ(y->provenance, c.with_file) << c.from << " -> " << c.to << ": " << provenance_name(y->provenance);
        // A link has a rate exactly when it is not zero, and the rate is the network's own.
        EXPECT_EQ(x->rate > 0, c.without_file != link_provenance::zero);
        EXPECT_EQ(x->rate,
                  c.channel ? plain.s.lambda_decay(c.from, c.channel) : plain.s.lambda_transition(c.from, c.to));
    }
    // Only the links with a rate are parameters.
    for (const network_link& l : network_links(plain.s, false)) EXPECT_GT(l.rate, 0);
    EXPECT_EQ(find(network_links(plain.s, false), 2, 1, 0), nullptr);
}

TEST(Links, TheRunWritesThemWithLinksAndOnlyThen) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("t.sch", scheme);
    const test::run_result plain = run_binary(dir, {"t.sch"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(dir.exists("output/026Al_links.csv"));
    const test::run_result r = run_binary(dir, {"t.sch", "--links"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = dir.read("output/026Al_links.csv");
    // A comment line names the estimates, then the columns.
    ASSERT_EQ(file.rfind("# links of the completed network; estimates: specified", 0), 0u) << file;
    const std::string csv = file.substr(file.find('\n') + 1);
    EXPECT_EQ(csv.substr(0, csv.find('\n') + 1),
              "link,link_from_id,link_from_keV,link_to,link_to_keV,energy_keV,multipolarity,rate_per_s,provenance\n");
    EXPECT_NE(csv.find("\ngamma,3,200,2,100,100,E2,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",half-life-estimated\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\ndecay,1,0,26Si,,,,"), std::string::npos) << csv;
    // The option goes with a run only.
    const test::run_result check = run_binary(dir, {"--check", "t.sch", "--links"});
    EXPECT_EQ(check.status, 2);
    EXPECT_NE(check.err.find("--links goes with a run"), std::string::npos) << check.err;
}

}  // namespace
}  // namespace isorates
