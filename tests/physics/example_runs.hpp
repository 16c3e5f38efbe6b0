#pragma once
// Test support for the physics checks: runs the built binary on a level scheme of examples/ in
// scheme-file mode, in a fresh temporary directory, and reads back its rate tables.
//
//   const example_run& run = example_run::of("26Al");      // run once per process, then cached
//   run.column("026Al_effective_lifetime_wk.dat", 2)       // column 2 (1-based), row k = kT k keV
//   run.at("026Al_effective_lifetime_wk.dat", 2, 35)       // the value at kT = 35 keV
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace isorates::test {

inline std::filesystem::path example_scheme(const std::string& nucleus) {
    return std::filesystem::path(ISORATES_SOURCE_DIR) / "examples" / (nucleus + ".sch");
}

// The ln 2 with which half-lives and decay constants are converted.
constexpr double ln2 = 0.6931471805599453;

class example_run {
public:
    static const example_run& of(const std::string& nucleus) {
        static std::map<std::string, std::unique_ptr<example_run>> runs;
        auto& slot = runs[nucleus];
        if (!slot) slot.reset(new example_run(nucleus));
        return *slot;
    }

    int status = -1;
    std::string out;

    // The columns of a table, each indexed by kT in keV (element 0 unused); rows that are not
    // 1000 temperatures in ascending order make the table unusable and throw.
    const std::vector<std::vector<double>>& table(const std::string& name) const {
        auto found = tables_.find(name);
        if (found == tables_.end()) throw std::runtime_error("no table " + name + " in the run of " + nucleus_);
        return found->second;
    }
    const std::vector<double>& column(const std::string& name, int column) const {
        return table(name).at(static_cast<std::size_t>(column));
    }
    double at(const std::string& name, int column, int kt) const {
        return this->column(name, column).at(static_cast<std::size_t>(kt));
    }

private:
    explicit example_run(const std::string& nucleus) : nucleus_(nucleus) {
        temp_dir dir;
        dir.install_element_symbols();
        dir.mkdir("output");
        dir.write(nucleus + ".sch", read_file_bytes(example_scheme(nucleus)));
        run_result result = run_binary(dir, {nucleus + ".sch"});
        status = result.status;
        out = result.out;
        for (const std::string& file : dir.files())
            if (file.size() > 4 && file.compare(file.size() - 4, 4, ".dat") == 0)
                tables_[file.substr(file.find('/') + 1)] = parse(dir.read(file), file);
    }

    static std::vector<std::vector<double>> parse(const std::string& text, const std::string& file) {
        std::istringstream in(text);
        std::string line;
        std::getline(in, line);  // header
        std::vector<std::vector<double>> columns;
        int kt = 0;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::vector<double> values;
            std::string field;
            while (fields >> field) values.push_back(std::strtod(field.c_str(), nullptr));  // also NaN, Infinity
            ++kt;
            if (values.empty() || values[0] != kt)
                throw std::runtime_error(file + ": row " + std::to_string(kt) + " is not kT " + std::to_string(kt));
            if (columns.empty()) columns.assign(values.size() + 1, std::vector<double>(1001, std::nan("")));
            for (std::size_t c = 0; c < values.size(); ++c) columns[c + 1][static_cast<std::size_t>(kt)] = values[c];
        }
        if (kt != 1000) throw std::runtime_error(file + ": " + std::to_string(kt) + " rows instead of 1000");
        return columns;
    }

    std::string nucleus_;
    std::map<std::string, std::vector<std::vector<double>>> tables_;
};

// Weisskopf single-particle estimate of a gamma rate (1/s) in closed form, evaluated through
// logarithms (Blatt & Weisskopf 1952; Bohr & Mottelson vol. 1, eq. 3C-38), with the constants of
// the estimate in the tool: lambda(EL) = 2(L+1) / (L [(2L+1)!!]^2) (3/(L+3))^2 alpha c k^(2L+1) R^2L
// and lambda(ML) the same with 20(L+1), R^(2L-2) and the factor (hbar / m_p c)^2; R = 1.26 A^(1/3) fm.
inline double log_weisskopf(int a, double e_kev, double multipolarity, bool electric) {
    const double hbar = 6.58211e-22, c = 299792458.0;  // MeV s, m/s
    const double alpha = static_cast<double>(1.0f / 137.0f), mp = static_cast<double>(938.3f);
    const double L = multipolarity;
    const double r = std::pow(static_cast<double>(a), 1.0 / 3.0) * 1.26e-15;
    const double k = (e_kev / 1000.0) / (hbar * c);
    double log_df = 0;
    for (double x = 2 * L + 1; x >= 2; x -= 2) log_df += std::log(x);
    double result = std::log((electric ? 2.0 : 20.0) * (L + 1) / L) - 2 * log_df + 2 * std::log(3 / (L + 3)) +
                    std::log(alpha * c) + (2 * L + 1) * std::log(k);
    if (electric) return result + 2 * L * std::log(r);
    return result + (2 * L - 2) * std::log(r) + 2 * std::log(hbar / (mp / (c * c) * c));
}
inline double weisskopf(int a, double e_kev, double multipolarity, bool electric) {
    return std::exp(log_weisskopf(a, e_kev, multipolarity, electric));
}

}  // namespace isorates::test
