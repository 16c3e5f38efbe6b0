// MESA weak-rate tables: the effective decay of each long-lived state into each beta-minus or
// electron-capture product, as MESA reads user weak rates (weak_rate_list.txt naming HDF5 tables).
// A network that carries the states as species (al26-1, al26-2) needs each state's own decay at
// temperature, besides the transitions between them (mesa). One table per state and product,
// named as MESA names weak rates: r_al26-1_wk_mg26 (to Z - 1: electron capture and beta+),
// r_lu176-1_wk-minus_hf176 (to Z + 1: beta-). Each holds the datasets
//   T9s {N}            temperatures in GK: the T8 grid of the mesa tables / 10, refined until
//                      linear interpolation holds for these rates as well
//   lYeRhos {M}        log10(rho Ye / (g/cm3)) = 0 and 14: the rates do not depend on density
//   lcapture {N, M}    log10 of the capture rate (1/s): -100, no capture of its own
//   ldecay {N, M}      log10 of the effective decay rate into the product (1/s); -100 for zero
//   lneutrino {N, M}   log10 of the neutrino energy loss (MeV/s): -100, not known here
// The rate of a state counts every channel into the product, EC and beta+ alike (the level
// scheme does not tell them apart), so all of it stands in ldecay.
//
// The files are built in memory (HDF5's core driver) and written like every other output. HDF5's
// serial library is not thread-safe: the exports of one process run one at a time (a run's own
// exports after its temperature loop; the atlas's under the lock of its network directory).
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "exports/export_grid.hpp"
#include "exports/export_mesa.hpp"
#include "exports/export_sampler.hpp"
#include "exports/exports.hpp"
#include "textio/run_outcome.hpp"
#include "platform/wrapping.hpp"

#ifdef ISORATES_HDF5
#include <hdf5.h>
#endif

namespace isorates {

#ifdef ISORATES_HDF5

bool hdf5_available() { return true; }

namespace {

constexpr double weak_log_floor = -100;

// An HDF5 file image with the given double datasets ({name, dimensions, values}).
struct dataset {
    const char* name;
    std::vector<hsize_t> dims;
    std::vector<double> values;
};

std::string hdf5_image(const std::vector<dataset>& datasets, const std::string& name) {
    auto fail = [&](const char* what) { return run_failed(std::string("HDF5: cannot ") + what + " for " + name); };
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // errors come back as statuses, said here once
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    if (access < 0 || H5Pset_fapl_core(access, 64 * 1024, 0) < 0) throw fail("set up an image in memory");
    const hid_t file = H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
    H5Pclose(access);
    if (file < 0) throw fail("create the image");
    // No modification times in the objects: the same rates give the same bytes.
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    bool ok = creation >= 0 && H5Pset_obj_track_times(creation, 0) >= 0;
    for (const dataset& d : datasets) {
        const hid_t space = H5Screate_simple(static_cast<int>(d.dims.size()), d.dims.data(), nullptr);
        const hid_t set =
            space < 0 ? -1 : H5Dcreate2(file, d.name, H5T_IEEE_F64LE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
        ok = ok && set >= 0 && H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, d.values.data()) >= 0;
        if (set >= 0) H5Dclose(set);
        if (space >= 0) H5Sclose(space);
    }
    if (creation >= 0) H5Pclose(creation);
    ok = ok && H5Fflush(file, H5F_SCOPE_GLOBAL) >= 0;
    std::string image;
    const ssize_t size = ok ? H5Fget_file_image(file, nullptr, 0) : -1;
    if (size > 0) {
        image.resize(static_cast<std::size_t>(size));
        ok = H5Fget_file_image(file, image.data(), image.size()) == size;
    }
    H5Fclose(file);
    if (!ok || size <= 0) throw fail("write the datasets");
    return image;
}

double log_rate(double rate) {
    return rate > 0 && std::isfinite(rate) ? std::max(std::log10(rate), weak_log_floor) : weak_log_floor;
}

}  // namespace

std::vector<export_file> mesa_weak_files(const decay_network& state, const export_source& source,
                                         const std::vector<grid_row>& rows, const std::vector<int>& long_lived,
                                         const std::string* old_list) {
    const int channels = state.number_reaction_types;
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<int>> products;  // (Z, A) -> channels 0..R-1
    for (int r = 1; r <= channels; ++r) {
        const std::int32_t zp = state.z_product(r), ap = wrapping_add(zp, state.n_product(r));
        if (ap == state.a && (zp == wrapping_add(state.z, 1) || zp == wrapping_sub(state.z, 1)))
            products[{zp, ap}].push_back(r - 1);
    }
    std::vector<export_file> files;
    if (products.empty() || long_lived.empty()) return files;
    const std::string species = lower_symbol(state, state.z) + std::to_string(state.a);
    const std::vector<double> rho = {0, 14};
    std::vector<double> t9s;
    for (const grid_row& row : rows) t9s.push_back(row.x / 10);
    const auto n = static_cast<hsize_t>(t9s.size()), m = static_cast<hsize_t>(rho.size());
    const std::vector<double> floor_values(t9s.size() * rho.size(), weak_log_floor);
    const std::string key = fmt::format("! {}: ", species);
    std::string list = key + "effective decays of the long-lived states (isorates export)\n";
    for (const std::string& line : provenance_lines(state, source)) list += fmt::format("{}{}\n", key, line);
    for (std::size_t k = 0; k < long_lived.size(); ++k)
        for (const auto& [product, into] : products) {
            const std::string rate = "r_" + species + "-" + std::to_string(k + 1) +
                                     (product.first == wrapping_add(state.z, 1) ? "_wk-minus_" : "_wk_") +
                                     lower_symbol(state, product.first) + std::to_string(product.second);
            std::vector<double> ldecay;
            for (const grid_row& row : rows) {
                double sum = 0;
                for (int c : into)
                    sum += row.point.chosen.decay[k * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
                for (std::size_t d = 0; d < rho.size(); ++d) ldecay.push_back(log_rate(sum));
            }
            files.push_back({rate + ".h5", hdf5_image({{"T9s", {n}, t9s},
                                                       {"lYeRhos", {m}, rho},
                                                       {"lcapture", {n, m}, floor_values},
                                                       {"ldecay", {n, m}, ldecay},
                                                       {"lneutrino", {n, m}, floor_values}},
                                                      rate + ".h5")});
            list += fmt::format("{} '{}.h5'\n", rate, rate);
        }
    files.push_back({"weak_rate_list.txt", merged_rate_list(old_list, species, list)});
    return files;
}

#else

bool hdf5_available() { return false; }

std::vector<export_file> mesa_weak_files(const decay_network&, const export_source&, const std::vector<grid_row>&,
                                         const std::vector<int>&, const std::string*) {
    throw run_failed(
        "the MESA weak-rate tables (--export=mesa-weak) are HDF5 files, and this build of isorates has no "
        "HDF5: install libhdf5-dev and build it again");
}

#endif

}  // namespace isorates
