// The compiled half of the Python module isorates: the library's own reader, network, rate kernel,
// RIPL-3 importer and atlas, with numpy arrays in and out. Every number comes from the same code
// as the binary's; the pure-Python half (isorates/__init__.py) holds the scheme as records.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "input/decay_network.hpp"
#include "input/ripl_import.hpp"
#include "input/scheme_checks.hpp"
#include "exports/export_sampler.hpp"
#include "rates/rate_key.hpp"
#include "rates/rates_at_kt.hpp"
#include "chart/atlas.hpp"
#include "cli/command_line.hpp"
#include "physics/estimate_policy.hpp"
#include "run/options.hpp"
#include "run/temperature_loop.hpp"
#include "state/model_state.hpp"
#include "textio/run_environment.hpp"
#include "textio/run_outcome.hpp"
#include "textio/number_format.hpp"
#include "textio/record.hpp"
#include "textio/record_reader.hpp"
#include "uncertainty/links.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "uncertainty/network_sampler.hpp"
#include "uncertainty/sensitivity.hpp"
#include "trajectory/trajectory.hpp"

namespace py = pybind11;
using namespace isorates;

namespace {

// Runs `work` on a thread of its own while this one, without the GIL, waits for it and every
// tenth of a second asks Python whether a signal is pending (Ctrl-C): then `cancel` is set, the
// work ends at its next temperature, and the KeyboardInterrupt is raised here. No signal handler
// is installed: Python's own stays in place.
template <typename Result, typename Work>
Result wait_interruptibly(std::atomic<bool>& cancel, Work work) {
    // The packaged task carries the work's result, or any exception it throws, into `done`, so a
    // failure inside the work is rethrown by `done.get()` on this thread and can be turned into a
    // Python exception here.
    std::packaged_task<Result()> task(std::move(work));
    std::future<Result> done = task.get_future();
    // The worker starts at once, while this thread still holds the GIL; it is joined inside the
    // block below on both paths, so it is never left running when this function returns or throws.
    std::thread worker(std::move(task));
    bool interrupted = false;
    {
        // Without the GIL, the work and other Python threads can run while this thread waits; the
        // GIL is taken back when `release` goes out of scope at the end of the block.
        py::gil_scoped_release release;
        // Polls every 100 ms, so Ctrl-C is heard within about a tenth of a second; for example, a
        // 2.35 s piece of work is checked about 23 times.
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            // PyErr_CheckSignals runs Python's handlers, so it needs the GIL; it is held only for
            // the check and given back at the end of each pass.
            py::gil_scoped_acquire acquire;
            // A nonzero result means a handler raised, usually KeyboardInterrupt; that error stays
            // pending so the throw below can carry it.
            if (PyErr_CheckSignals() != 0) {
                interrupted = true;
                // The work reads this flag and stops at its next check. The join below then waits
                // for that, so the work is not torn down in the middle.
                cancel = true;
                break;
            }
        }
        // This join is reached on both paths. When the future is ready it returns at once; after
        // an interrupt it waits until the work has seen `cancel` and returned.
        worker.join();
    }
    // By now `release` has ended and the GIL is held again, which error_already_set needs in order
    // to fetch the pending Python error.
    if (interrupted) {
        try {
            done.get();  // a failure after the interrupt is not what the user asked about
        } catch (...) {
        }
        // Raises the error PyErr_CheckSignals left pending, so Python sees its own
        // KeyboardInterrupt (or whatever the handler raised) rather than the work's outcome.
        throw py::error_already_set();
    }
    // This is the normal path: it returns the work's value, or rethrows its exception (such as
    // run_failed) for the caller to translate.
    return done.get();
}

// A count of sampled networks as the binary takes it (--uncertainty=N, 1 to max_samples), from
// any Python integer; `band_or_none`: 0 means no Monte Carlo (the atlas's uncertainty=0). A
// float, a bool or a count out of range is refused rather than rounded or clipped.
int sample_count(const py::handle& value, const char* argument, bool band_or_none) {
    // The message quotes the value by its Python repr. For example, samples=2.5 gives
    // "samples=2.5: give the number of sampled networks, 1 to …", and the "0 (no band) or" part
    // appears only for the atlas.
    auto refuse = [&] {
        throw py::value_error(std::string(argument) + "=" + py::repr(value).cast<std::string>() + ": give " +
                              (band_or_none ? "0 (no band) or " : "") + "the number of sampled networks, 1 to " +
                              std::to_string(max_samples) + " (100 to 1000 is usual)");
    };
    // bool is a subclass of int in Python, so True would pass PyIndex_Check; it is refused first.
    // Floats have no __index__ and are refused, while numpy integers have one and are accepted.
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) refuse();
    // PyNumber_Index returns a new reference, which is stolen here, or null with a Python error
    // set; the next line raises that error.
    const py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!whole) throw py::error_already_set();
    int overflow = 0;
    // An integer too big for long long, such as 10**30, sets `overflow` instead of raising, and
    // the next line refuses it.
    const long long count = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    // The lower bound is 0 only when band_or_none is set: atlas uncertainty=0 is accepted, but
    // samples=0 for the Monte Carlo is refused.
    if (overflow != 0 || count > max_samples || count < (band_or_none ? 0 : 1)) refuse();
    return static_cast<int>(count);
}

// A number as Python writes it (repr), for messages in Python's terms.
std::string python_repr(double value) { return py::repr(py::float_(value)).cast<std::string>(); }

// The reaction ID of the scheme (its decay channel record) of each channel number 1..channels
// (index 0 unused): what the user wrote, where the network counts channels in file order.
std::vector<std::int32_t> reaction_ids(const model_state& state) {
    // Sized channels+1 so that channel number r indexes the vector directly; a channel that no
    // reaction ID maps to keeps 0.
    std::vector<std::int32_t> ids(static_cast<std::size_t>(state.number_reaction_types) + 1, 0);
    // Inverts internal_reaction_id, which maps a reaction ID to a channel number. IDs mapped to 0
    // or out of range are skipped, and if two IDs map to one channel, the higher ID is kept.
    for (int id = 1; id <= max_reaction_id; ++id) {
        const int r = state.internal_reaction_id[static_cast<std::size_t>(id)];
        if (r >= 1 && r <= state.number_reaction_types) ids[static_cast<std::size_t>(r)] = id;
    }
    return ids;
}

// An isomer time cut (s) the importer and the atlas can use: levels living longer than it are
// long-lived, so it must be a time, finite and above 0.
void check_time_cut_argument(double seconds, const char* argument) {
    // `!(seconds > 0)` also catches NaN, because every comparison with NaN is false, and isfinite
    // catches +inf; so 0, -1, nan and inf are all refused.
    if (!(seconds > 0) || !std::isfinite(seconds))
        throw py::value_error(std::string(argument) + "=" + py::repr(py::float_(seconds)).cast<std::string>() +
                              ": give the isomer time cut in seconds, finite and above 0");
}

// A completed decay network: the level scheme read from its text and checked by the same reader
// as a file, completed with the Weisskopf estimates.
class network {
public:
    // The estimate policy, structure file and all_paths must be set on state_ before the reading
    // below, because the network is completed as part of that reading.
    network(const std::string& text, const std::string& source, std::optional<double> time_cut, bool lowest_multipole,
            bool all_paths, const std::string& estimates, const std::string& structure) {
        state_.warnings.sink = nullptr;                    // kept, handed to Python
        state_.io.console_sink = [](std::string_view) {};  // the reader's console lines: not wanted here
        state_.decay_file = source;
        state_.decay_text = text;
        // As --estimates and --lowest-multipole: the two must agree.
        std::string error;
        // On failure resolve_estimate_policy leaves its message in `error`, for example when
        // `estimates` and `lowest_multipole` ask for different things; that message becomes the
        // ValueError.
        const std::optional<estimate_policy> policy = resolve_estimate_policy(estimates, lowest_multipole, error);
        if (!policy) throw py::value_error(error);
        set_estimate_policy(state_, *policy);
        state_.estimates.structure_file = structure;
        state_.all_paths = all_paths;
        try {
            // A time_cut given from Python is used as it stands; otherwise the value comes from
            // the text's own first record.
            if (time_cut) {
                state_.time_cut = *time_cut;
            } else {
                // As in a run of the scheme named directly: the third value of the first record.
                record_reader first(source, text);
                // z and n are read only to reach the third item of the record; they are not kept
                // here.
                std::int32_t z = 0, n = 0;
                first.read(
                    {item(z, "proton number"), item(n, "neutron number"), item(state_.time_cut, "isomer time cut")});
                check_time_cut(state_, first, 2);
            }
            // The decay constant at the cut: with a time cut of 1 s, lambda_cut = 0.6931… s⁻¹.
            state_.lambda_cut = ln2 / state_.time_cut;
            // The scheme must be read before complete_network, which fills in the estimates on the
            // levels just read.
            read_level_scheme(state_);
            complete_network(state_);
            // Finishing on success too makes the warnings available through lines() for levels().
            state_.warnings.finish();
        } catch (const run_stopped&) {
            // Finished before lines() is read so that the collected warnings are all present. Two
            // warnings "a" and "b" become the message "a\nb"; with none, a generic message naming
            // the source is used.
            state_.warnings.finish();
            std::string message;
            for (const std::string& line : state_.warnings.lines()) message += (message.empty() ? "" : "\n") + line;
            throw py::value_error(message.empty() ? source + ": the level scheme stops the run" : message);
        } catch (const run_failed& e) {
            // run_failed reaches Python as ValueError with the library's own message.
            throw py::value_error(e.what());
        }
        // Classified once, after completion; rates() reads the long-lived list from here for every
        // call.
        classes_ = classify_levels(state_);
    }

    // Both accessors return const references: after construction the bound methods only read the
    // network, including while the GIL is released.
    const model_state& state() const { return state_; }
    const level_classes& classes() const { return classes_; }

private:
    model_state state_;
    level_classes classes_;
};

// The array is not initialised; every caller writes each element before handing it to Python. A
// zero in the shape gives an empty array, as rates() uses when excitation is off.
py::array_t<double> array_of(std::vector<py::ssize_t> shape) { return py::array_t<double>(shape); }

// The arrays of one method over the kT grid, filled temperature by temperature (each worker
// writes only its own kT).
struct method_arrays {
    // Each array's leading dimension is the kT index: transition has shape (count, l, l), decay
    // (count, l, c), and the rest (count).
    py::array_t<double> transition, decay, rate, half_life, slow, fast, two_state, equilibrium;
    // Raw pointers are taken once, while the GIL is held, so the sweep's workers fill the arrays
    // without touching Python objects; the index arithmetic relies on the C-contiguous layout
    // these new arrays have.
    double *t, *d, *r, *h, *s, *f, *ts, *eq;
    py::array_t<bool> negative_discriminant, no_long_lived_level;
    bool *nd, *nl;
    // `l` is the number of long-lived levels and `c` the number of channels of the network.
    method_arrays(py::ssize_t count, py::ssize_t l, py::ssize_t c)
        : transition(array_of({count, l, l})),
          decay(array_of({count, l, c})),
          rate(array_of({count})),
          half_life(array_of({count})),
          slow(array_of({count})),
          fast(array_of({count})),
          two_state(array_of({count})),
          equilibrium(array_of({count})),
          negative_discriminant(py::array_t<bool>(count)),
          no_long_lived_level(py::array_t<bool>(count)) {
        t = transition.mutable_data();
        d = decay.mutable_data();
        r = rate.mutable_data();
        h = half_life.mutable_data();
        s = slow.mutable_data();
        f = fast.mutable_data();
        ts = two_state.mutable_data();
        eq = equilibrium.mutable_data();
        nd = negative_discriminant.mutable_data();
        nl = no_long_lived_level.mutable_data();
    }
    // This is a template so that both a rates_at_kt and its all_paths member can be passed; each
    // needs lambda_transition_effective and lambda_decay_effective.
    template <typename Rates>
    void take(std::size_t k, const Rates& rates, const nucleus_rates& nucleus, const std::vector<int>& long_lived,
              py::ssize_t channels) {
        // The flat index is (k·ll + a)·ll + b. For example, with ll = 3, k = 2, a = 1, b = 0 the
        // element is (6 + 1)·3 + 0 = 21.
        const std::size_t ll = long_lived.size();
        for (std::size_t a = 0; a < ll; ++a) {
            for (std::size_t b = 0; b < ll; ++b)
                t[(k * ll + a) * ll + b] = rates.lambda_transition_effective(long_lived[a], long_lived[b]);
            // Channels are numbered from 1 in the rates but stored from 0, so column ch holds
            // channel ch+1.
            for (py::ssize_t ch = 0; ch < channels; ++ch)
                d[(k * ll + a) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] =
                    rates.lambda_decay_effective(long_lived[a], static_cast<int>(ch) + 1);
        }
        r[k] = nucleus.effective;
        // A zero effective rate gives an infinite half-life here, not an error.
        h[k] = ln2 / nucleus.effective;  // as the nucleus table writes it
        s[k] = nucleus.slow;
        f[k] = nucleus.fast;
        ts[k] = nucleus.two_state_bound;
        eq[k] = nucleus.equilibrium;
    }
    // The dictionary holds the same numpy arrays the pointers write into; they are not copied.
    py::dict as_dict() const {
        py::dict out;
        out["transition"] = transition;
        out["decay"] = decay;
        out["rate"] = rate;
        out["half_life"] = half_life;
        out["slow"] = slow;
        out["fast"] = fast;
        out["two_state"] = two_state;
        out["equilibrium"] = equilibrium;
        out["negative_discriminant"] = negative_discriminant;
        out["no_long_lived_level"] = no_long_lived_level;
        return out;
    }
};

// Rates at every kT of `kt` (keV), both methods when the network was read for all paths.
py::dict rates_at(const network& net, py::array_t<double, py::array::c_style | py::array::forcecast> kt, int threads,
                  bool excitation) {
    const model_state& state = net.state();
    const std::vector<int>& long_lived = net.classes().long_lived;
    // With c_style and forcecast, kt is a contiguous double array, so size() is the total element
    // count and a 2-D input is taken in row order.
    const py::ssize_t count = kt.size();
    const py::ssize_t l = static_cast<py::ssize_t>(long_lived.size());
    const py::ssize_t c = state.number_reaction_types;
    const py::ssize_t n = state.number_levels;
    // The kT values are copied out so that the sweep, running without the GIL, never reads the
    // numpy buffer.
    std::vector<double> kts(kt.data(), kt.data() + count);
    // Every kT is checked before anything is allocated; NaN fails `value > 0`.
    for (double value : kts)
        if (!(value > 0) || !std::isfinite(value))
            throw py::value_error("kT must be positive and finite (keV); got " + python_repr(value));

    method_arrays standard(count, l, c);
    std::optional<method_arrays> all_paths;
    // The all-paths arrays exist only when the network was read for all paths; otherwise no
    // "all_paths" key is returned.
    if (state.all_paths) all_paths.emplace(count, l, c);
    // When excitation is off, the array has leading dimension 0 and is left out of the result.
    py::array_t<double> excitation_rates = array_of({excitation ? count : 0, n, n});
    py::array_t<std::int32_t> offending(count);
    double* x = excitation_rates.mutable_data();
    std::int32_t* off = offending.mutable_data();

    temperature_sweep_options options;
    options.threads = threads;
    options.every_excitation_row = excitation;
    std::atomic<bool> cancel{false};
    options.cancel = &cancel;
    // Called once per kT with its index k into kts; each k has its own slots in every array, so
    // concurrent calls for different temperatures write to different places.
    auto take = [&](std::size_t k, const rates_at_kt& rates) {
        standard.take(k, rates, rates.nucleus, long_lived, c);
        standard.nd[k] = rates.negative_discriminant;
        standard.nl[k] = rates.no_long_lived_level;
        if (all_paths) {
            all_paths->take(k, rates.all_paths, rates.all_paths.nucleus, long_lived, c);
            // The all-paths method has no negative-discriminant flag of its own, so it is always
            // false; the no-long-lived flag is copied from the standard method's.
            all_paths->nd[k] = false;
            all_paths->nl[k] = rates.no_long_lived_level;
        }
        off[k] = rates.offending_pairs;
        if (excitation) {
            // Levels run from 1 but the array from 0. With n = 4, k = 1, i = 2, j = 3 the flat
            // index is (4 + 1)·4 + 2 = 22.
            const std::size_t nn = static_cast<std::size_t>(n);
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j)
                    x[(k * nn + static_cast<std::size_t>(i - 1)) * nn + static_cast<std::size_t>(j - 1)] =
                        rates.lambda_kt(i, j);
        }
    };
    try {
        // The sweep's bool result is discarded. The arrays are complete only if this returns
        // without throwing; after Ctrl-C a KeyboardInterrupt leaves through here.
        wait_interruptibly<bool>(cancel, [&] { return sweep_temperatures(state, kts, options, take); });
    } catch (const run_failed& e) {
        // pybind11 turns std::runtime_error into RuntimeError, so a failing sweep reaches Python
        // as RuntimeError, while a bad kT gives ValueError.
        throw std::runtime_error(e.what());
    }
    py::dict out;
    out["standard"] = standard.as_dict();
    if (all_paths) out["all_paths"] = all_paths->as_dict();
    if (excitation) out["excitation"] = excitation_rates;
    out["offending_pairs"] = offending;
    return out;
}

// The links of the completed network with where each rate comes from, as --links lists them.
py::dict links_of(const network& net, bool with_zero) {
    const model_state& state = net.state();
    // Rows follow network_links' order; `with_zero` is passed straight through.
    const std::vector<network_link> links = network_links(state, with_zero);
    const py::ssize_t count = static_cast<py::ssize_t>(links.size());
    py::array_t<std::int32_t> from(count), to(count), channel(count);
    py::array_t<double> energy(count), rate(count), from_energy(count), to_energy(count);
    std::vector<std::string> multipolarity, provenance;
    // The channel-to-reaction-ID map is built once, not for every link.
    const std::vector<std::int32_t> reaction = reaction_ids(state);
    for (std::size_t k = 0; k < links.size(); ++k) {
        const network_link& l = links[k];
        // Level IDs and reaction IDs of the scheme, as the user wrote them; 0 where there is none.
        from.mutable_data()[k] = state.warnings.level_id[static_cast<std::size_t>(l.from)];
        from_energy.mutable_data()[k] = state.e_level(l.from);
        // A decay link has no destination level: to_id 0, to_energy NaN, its reaction ID in
        // channel and an empty multipolarity. A gamma link has channel 0.
        to.mutable_data()[k] = l.is_gamma() ? state.warnings.level_id[static_cast<std::size_t>(l.to)] : 0;
        to_energy.mutable_data()[k] = l.is_gamma() ? state.e_level(l.to) : std::nan("");
        channel.mutable_data()[k] = l.is_gamma() ? 0 : reaction[static_cast<std::size_t>(l.channel)];
        energy.mutable_data()[k] = l.energy_kev;
        rate.mutable_data()[k] = l.rate;
        multipolarity.push_back(l.is_gamma() ? multipolarity_label(l) : "");
        provenance.push_back(provenance_name(l.provenance));
    }
    py::dict out;
    out["from_id"] = from;
    out["from_energy"] = from_energy;
    out["to_id"] = to;
    out["to_energy"] = to_energy;
    out["channel"] = channel;
    out["energy"] = energy;
    out["rate"] = rate;
    // With pybind11/stl.h, the string vectors become Python lists of str.
    out["multipolarity"] = multipolarity;
    out["provenance"] = provenance;
    return out;
}

// The elasticities of every effective rate at one kT by one method, as --sensitivity computes
// them: elasticity[r, p] of rate r (keys below) for link p (the links with a rate, as links()).
py::dict sensitivities_of(const network& net, double kt, bool all_paths) {
    const model_state& state = net.state();
    if (!(kt > 0) || !std::isfinite(kt))
        throw py::value_error("kT must be positive and finite (keV); got " + python_repr(kt));
    // The two-step method is the default; all paths can be asked for only if the network was read
    // with it.
    if (all_paths && !state.all_paths) throw py::value_error("the network was not read for all paths");
    const rate_method method = all_paths ? rate_method::all_paths : rate_method::two_step;
    const std::vector<network_link> links = network_links(state, false);
    const std::vector<rate_key> keys = effective_rate_keys(state, method);
    // Size of the elasticity matrix at 8 bytes a double. For example, 2000 rates × 70000 links =
    // 1.12e9 bytes, above 2^30 = 1073741824, so it is refused before allocation.
    const double bytes = 8.0 * static_cast<double>(keys.size()) * static_cast<double>(links.size());
    if (bytes > 1073741824.0)
        throw py::value_error("the elasticities of " + std::to_string(keys.size()) + " rates x " +
                              std::to_string(links.size()) + " links would take more than 1 GiB");
    const py::ssize_t rates = static_cast<py::ssize_t>(keys.size()), count = static_cast<py::ssize_t>(links.size());
    // Row r holds the elasticities of the r-th sensitivity delivered, over the links in
    // network_links' order.
    py::array_t<double> elasticity({rates, count}), value(rates), share(rates);
    py::array_t<std::int32_t> from(rates), to(rates), channel(rates);
    std::vector<std::string> quantity;
    double* e = elasticity.mutable_data();
    std::size_t r = 0;
    auto id_of = [&](int level) { return level > 0 ? state.warnings.level_id[static_cast<std::size_t>(level)] : 0; };
    const std::vector<std::int32_t> reaction = reaction_ids(state);
    // The quantity labels are built in the order of keys, and while the GIL is still held.
    for (const rate_key& key : keys) quantity.emplace_back(key.quantity());
    {
        // Only for_each_sensitivity runs without the GIL; the callback writes only into buffers of
        // arrays created above.
        py::gil_scoped_release release;
        for_each_sensitivity(state, links, kt, method, keys, [&](const rate_sensitivity& s) {
            // Copies links.size() values into row r, which starts at offset r·links.size().
            std::copy(s.elasticity.begin(), s.elasticity.end(), e + r * links.size());
            value.mutable_data()[r] = s.rate;
            share.mutable_data()[r] = estimated_share(s, links);
            from.mutable_data()[r] = id_of(s.key.from);
            to.mutable_data()[r] = id_of(s.key.to);
            channel.mutable_data()[r] = reaction[static_cast<std::size_t>(s.key.channel)];
            ++r;
        });
    }
    py::dict out;
    out["elasticity"] = elasticity;
    out["rate"] = value;
    out["estimated_share"] = share;
    out["quantity"] = quantity;
    out["from_id"] = from;
    out["to_id"] = to;
    out["channel"] = channel;
    return out;
}

// The Monte Carlo percentiles (2.5, 16, 50, 84, 97.5 %) of every rate at each kT, as --uncertainty
// computes them: central[k, r] and percentiles[k, r, q], the rates labelled beside them.
py::dict uncertainty_of(const network& net, py::array_t<double, py::array::c_style | py::array::forcecast> kt,
                        const py::object& samples, std::uint64_t seed, int threads) {
    const model_state& state = net.state();
    std::vector<double> kts(kt.data(), kt.data() + kt.size());
    for (double value : kts)
        if (!(value > 0) || !std::isfinite(value))
            throw py::value_error("kT must be positive and finite (keV); got " + python_repr(value));
    monte_carlo_options options;
    // The sample count is checked before any work: a bool, a float, 0 or too many raise
    // ValueError.
    options.samples = sample_count(samples, "samples", false);
    options.seed = seed;
    options.threads = threads;
    options.all_paths = state.all_paths;
    std::atomic<bool> cancel{false};
    options.cancel = &cancel;
    std::size_t sampled = 0;
    monte_carlo_result result;
    try {
        // The sampling plan is also made on the worker thread, so building it too runs without the
        // GIL.
        result = wait_interruptibly<monte_carlo_result>(cancel, [&] {
            const std::shared_ptr<const sampling_plan> plan = make_sampling_plan(state, seed);
            // Written by the worker; it is read only after wait_interruptibly returns, by which
            // time the worker has been joined.
            sampled = sampled_link_count(*plan);
            return monte_carlo_percentiles(state, *plan, kts, options);
        });
    } catch (const run_failed& e) {
        throw std::runtime_error(e.what());
    }
    const py::ssize_t k = static_cast<py::ssize_t>(kts.size()), r = static_cast<py::ssize_t>(result.rates());
    // Five columns per rate, one for each percentile in the order listed above.
    py::array_t<double> central({k, r}), percentiles({k, r, py::ssize_t{5}});
    std::copy(result.central.begin(), result.central.end(), central.mutable_data());
    std::copy(result.percentiles.begin(), result.percentiles.end(), percentiles.mutable_data());
    std::vector<std::string> method, quantity;
    py::array_t<std::int32_t> from(r), to(r), channel(r);
    // Level 0 (no level, as in a key without a destination) gives ID 0.
    auto id_of = [&](int level) { return level > 0 ? state.warnings.level_id[static_cast<std::size_t>(level)] : 0; };
    const std::vector<std::int32_t> reaction = reaction_ids(state);
    for (py::ssize_t i = 0; i < r; ++i) {
        const rate_key& l = result.labels[static_cast<std::size_t>(i)];
        method.emplace_back(rate_method_name(l.method));  // "two-step", "all-paths", as the sensitivities
        quantity.emplace_back(l.quantity());
        from.mutable_data()[i] = id_of(l.from);
        to.mutable_data()[i] = id_of(l.to);
        channel.mutable_data()[i] = reaction[static_cast<std::size_t>(l.channel)];
    }
    py::dict out;
    out["central"] = central;
    out["percentiles"] = percentiles;
    out["method"] = method;
    out["quantity"] = quantity;
    out["from_id"] = from;
    out["to_id"] = to;
    out["channel"] = channel;
    out["sampled_links"] = sampled;
    return out;
}

// Per-level arrays put level i in row i-1, per-channel arrays put channel r in row r-1, and the
// nucleus's scalars and the reader's warnings sit beside them.
py::dict levels_of(const network& net) {
    const model_state& state = net.state();
    const py::ssize_t n = state.number_levels;
    py::array_t<std::int32_t> id(n);
    py::array_t<double> energy(n), spin(n), parity(n), lambda(n);
    py::array_t<bool> long_lived(n);
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - 1);
        id.mutable_data()[k] = state.warnings.level_id[static_cast<std::size_t>(i)];
        energy.mutable_data()[k] = state.e_level(i);
        spin.mutable_data()[k] = state.j_level(i);
        parity.mutable_data()[k] = state.p_level(i);
        lambda.mutable_data()[k] = state.lambda(i);
        long_lived.mutable_data()[k] = is_long_lived(state, i);
    }
    const py::ssize_t c = state.number_reaction_types;
    // The same inversion as reaction_ids, but from 0 with no unused slot: channel_id[r-1] is the
    // reaction ID of channel r.
    std::vector<std::int32_t> channel_id(static_cast<std::size_t>(c), 0);
    for (int id_value = 1; id_value <= max_reaction_id; ++id_value) {
        const int r = state.internal_reaction_id[static_cast<std::size_t>(id_value)];
        if (r >= 1 && r <= c) channel_id[static_cast<std::size_t>(r - 1)] = id_value;
    }
    py::array_t<std::int32_t> product_z(c), product_n(c);
    for (int r = 1; r <= c; ++r) {
        product_z.mutable_data()[r - 1] = state.z_product(r);
        product_n.mutable_data()[r - 1] = state.n_product(r);
    }
    py::dict out;
    out["id"] = id;
    out["energy"] = energy;
    out["spin"] = spin;
    out["parity"] = parity;
    out["decay_constant"] = lambda;
    out["long_lived"] = long_lived;
    out["channel_id"] = channel_id;
    out["product_z"] = product_z;
    out["product_n"] = product_n;
    out["z"] = state.z;
    out["n"] = state.n;
    out["a"] = state.a;
    out["time_cut"] = state.time_cut;
    std::vector<std::string> warnings;
    for (const std::string& line : state.warnings.lines()) warnings.push_back(line);
    out["warnings"] = warnings;
    return out;
}

// The completed network's numbers as bytes: two readings of a scheme give the same network
// exactly when these agree.
py::bytes network_fingerprint(const network& net) {
    const model_state& s = net.state();
    std::string out;
    // Integers are converted to double first (exact up to 2^53). The bytes are in the machine's
    // own order, so two fingerprints are comparable only when made on the same kind of machine.
    auto put = [&](double v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(s.z);
    put(s.n);
    put(s.time_cut);
    put(s.number_reaction_types);
    put(s.number_levels);
    for (int r = 1; r <= s.number_reaction_types; ++r) {
        put(s.z_product(r));
        put(s.n_product(r));
        put(s.e_product(r));
    }
    // The whole reaction-ID table is included, so two readings that map IDs to channels
    // differently give different bytes.
    for (int id = 1; id <= max_reaction_id; ++id) put(s.internal_reaction_id[static_cast<std::size_t>(id)]);
    for (int i = 1; i <= s.number_levels; ++i) {
        put(s.warnings.level_id[static_cast<std::size_t>(i)]);
        put(s.e_level(i));
        put(s.j_level(i));
        put(s.p_level(i));
        put(s.lambda(i));
        // The full n×n transition matrix is included; for n = 200 that alone is 40000 doubles,
        // 320000 bytes.
        for (int j = 1; j <= s.number_levels; ++j) put(s.lambda_transition(i, j));
        for (int r = 1; r <= s.number_reaction_types; ++r) put(s.lambda_decay(i, r));
    }
    return py::bytes(out);
}

// One free-format statement of `kinds` ('i' integer, 'r' real), each item starting from the
// value given in `previous` (a null value leaves it so). Returns the values, which of them the
// statement gave, and its first and last line; a malformed statement raises ValueError, the end
// of the text EOFError.
class statement_reader {
public:
    statement_reader(std::string source, std::string content) : reader_(std::move(source), std::move(content)) {}
    py::tuple read(const std::string& kinds, const std::vector<double>& previous,
                   const std::vector<std::string>& names) {
        // kinds, previous and names are parallel; item k of each describes the same value.
        if (previous.size() != kinds.size() || names.size() != kinds.size())
            throw py::value_error("kinds, previous values and names differ in length");
        std::vector<std::int32_t> ints(kinds.size());
        std::vector<double> reals(kinds.size());
        std::vector<read_item> items;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            if (kinds[k] == 'i') {
                // An integer item starts from its previous value truncated toward zero, so 2.9
                // becomes 2.
                ints[k] = static_cast<std::int32_t>(previous[k]);
                // Each item refers to an element of ints or reals and to a name in `names`.
                // Neither vector is resized after this, so those references stay valid through
                // try_read.
                items.push_back(item(ints[k], names[k].c_str()));
            } else {
                reals[k] = previous[k];
                items.push_back(item(reals[k], names[k].c_str()));
            }
        }
        read_result result;
        switch (items.size()) {  // the reader takes an initializer list
            case 1:
                result = reader_.try_read({items[0]});
                break;
            case 2:
                result = reader_.try_read({items[0], items[1]});
                break;
            case 3:
                result = reader_.try_read({items[0], items[1], items[2]});
                break;
            case 4:
                result = reader_.try_read({items[0], items[1], items[2], items[3]});
                break;
            case 6:
                result = reader_.try_read({items[0], items[1], items[2], items[3], items[4], items[5]});
                break;
            default:
                throw py::value_error("statements of 1, 2, 3, 4 or 6 items only");
        }
        // Reaching the end of the text is raised here as ValueError, naming the source with the
        // reader's message.
        if (result.status == read_status::end_of_file)
            throw py::value_error(reader_.source() + ": ends early, " + result.message);
        if (result.status == read_status::malformed) throw py::value_error(result.message);
        py::list values, given;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            if (kinds[k] == 'i')
                values.append(ints[k]);
            else
                values.append(reals[k]);
            // given[k] is true only when the statement itself supplied item k; otherwise values[k]
            // is the previous value.
            given.append(reader_.item_given(k));
        }
        // The tuple holds the values, the flags, the statement's first line and the reader's
        // current line.
        return py::make_tuple(values, given, reader_.statement_first_line(), reader_.line());
    }
    std::size_t records_left() const { return reader_.records_left(); }

private:
    record_reader reader_;
};

std::string read_whole_file(const std::string& path) {
    // Binary mode passes the text byte for byte, with no newline translation, so offsets match the
    // file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw py::value_error(path + ": cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

py::dict import_from_ripl(const std::string& file, const std::string& nuclide, int nmax, double emax_kev,
                          double time_cut, bool strict_spins) {
    // The time cut is checked before the file is read, so a bad argument fails without touching
    // the disk.
    check_time_cut_argument(time_cut, "time_cut");
    ripl_import_options options;
    options.nuclide = nuclide;
    options.nmax = nmax;
    options.emax_kev = emax_kev;
    options.time_cut = time_cut;
    // strict_spins false selects the importer's RIPL spin policy.
    options.spins = strict_spins ? ripl_spin_policy::strict : ripl_spin_policy::ripl;
    const std::string content = read_whole_file(file);
    ripl_import_result result;
    try {
        result = import_ripl(file, content, options);
    } catch (const run_failed& e) {
        throw py::value_error(e.what());
    }
    py::list levels;
    for (const ripl_level& level : result.levels) {
        py::dict d;
        d["number"] = level.number;
        d["energy"] = level.energy_kev;
        d["spin"] = level.spin;
        d["parity"] = level.parity;
        d["half_life"] = level.half_life;
        d["jpi"] = level.jpi;
        d["flag"] = level.flag;
        levels.append(d);
    }
    py::dict out;
    out["scheme"] = result.scheme;
    out["warnings"] = result.warnings;
    out["nuclide"] = result.nuclide;
    out["z"] = result.z;
    out["a"] = result.a;
    out["ripl_nmax"] = result.ripl_nmax;
    out["levels"] = levels;
    out["stop_reason"] = result.stop_reason;
    out["dropped"] = result.dropped;
    return out;
}

py::dict atlas(const std::string& ripl_dir, const std::string& output_dir, double min_half_life, int nmax, int jobs,
               int shard, int shards, const std::string& estimates, bool lowest_multipole,
               const py::object& uncertainty, std::uint64_t seed) {
    // min-half-life is the atlas's isomer time cut as well as its selection.
    check_time_cut_argument(min_half_life, "min_half_life");
    // Checked before any setting is made; 0 here means no Monte Carlo band.
    const int samples = sample_count(uncertainty, "uncertainty", true);
    atlas_settings settings;
    settings.ripl_dir = ripl_dir;
    settings.output_dir = output_dir;
    settings.min_half_life = min_half_life;
    settings.nmax = nmax;
    settings.jobs = jobs;
    settings.shard = shard;
    settings.shards = shards;
    settings.sampling.samples = samples;
    settings.sampling.seed = seed;
    // Neither given: the atlas's default policy (the measured systematics), as --atlas has it.
    if (!estimates.empty() || lowest_multipole) {
        std::string error;
        const std::optional<estimate_policy> policy = resolve_estimate_policy(estimates, lowest_multipole, error);
        if (!policy) throw py::value_error(error);
        settings.estimates = *policy;
    }
    atlas_outcome outcome;
    try {
        // The GIL is released for the whole atlas run; the guard is destroyed while unwinding,
        // before the handler below builds its ValueError with the GIL held.
        py::gil_scoped_release release;
        outcome = run_atlas(settings);
    } catch (const run_failed& e) {
        throw py::value_error(e.what());
    }
    py::dict out;
    out["nuclides"] = outcome.nuclides;
    out["ran"] = outcome.ran;
    out["skipped"] = outcome.skipped;
    out["failed"] = outcome.failed;
    out["csv_path"] = outcome.csv_path;
    out["svg_path"] = outcome.svg_path;
    return out;
}

// A run of the tool in this process, as the binary would run with `arguments` in `directory` (an
// absolute path): the same code (run_command), its relative paths taken from `directory` and its
// standard output and error kept, without changing the process's working directory, streams or
// signal handlers. The run goes on a thread of its own without the GIL; Ctrl-C sets the cancel
// flag that the temperature loop and the Monte Carlo check, the run ends leaving its files as they
// were, and KeyboardInterrupt is raised. Returns the exit status and the two streams.
py::dict run_tool(const std::vector<std::string>& arguments, const std::string& directory, int threads) {
    std::atomic<bool> cancel{false};
    std::string out, err;
    run_environment environment;
    environment.directory = directory;
    // The standard-output text is collected in `out`; this sink always reports success by
    // returning true.
    environment.standard_output = [&](std::string_view text) {
        out.append(text);
        return true;
    };
    // The standard-error text is collected in `err` for the result.
    environment.standard_error = [&](std::string_view text) { err.append(text); };
    run_settings settings;
    settings.loop.show_progress = false;  // no terminal line: the streams are kept
    settings.loop.threads = threads;
    // One flag serves the temperature loop, the analysis and the trajectory, so Ctrl-C reaches
    // whichever part is running.
    settings.loop.cancel = &cancel;
    settings.analysis.cancel = &cancel;
    settings.trajectory.cancel = &cancel;
    const int status = wait_interruptibly<int>(cancel, [&] {
        // The scope is created on the worker thread, inside the work, so the environment applies
        // to run_command and is undone when it returns or throws.
        scoped_run_environment scope(environment);
        return run_command(arguments, settings);
    });
    py::dict result;
    result["status"] = status;
    // Decoding with "replace" turns invalid UTF-8 into U+FFFD instead of raising.
    result["stdout"] = py::bytes(out).attr("decode")("utf-8", "replace");
    result["stderr"] = py::bytes(err).attr("decode")("utf-8", "replace");
    return result;
}

// The populations along a trajectory by the four descriptions of --trajectory (trajectory room),
// levels named by their scheme IDs; the GIL released while the equations are integrated, Ctrl-C
// heard (KeyboardInterrupt).
py::dict trajectory_of(const network& net, std::vector<double> time, std::vector<double> t9,
                       std::vector<double> density, const std::string& start) {
    const model_state& state = net.state();
    trajectory_options options;
    // Only "equilibrium" changes options.start; "ground" leaves it as constructed, and any other
    // word is refused.
    if (start == "equilibrium")
        options.start = trajectory_start::equilibrium;
    else if (start != "ground")
        throw py::value_error("start must be \"ground\" or \"equilibrium\", not \"" + start + "\"");
    std::atomic<bool> cancel{false};
    options.solver.cancel = &cancel;  // Ctrl-C ends the integration between output times
    trajectory_result r;
    try {
        // The vectors are moved in. A trajectory make_trajectory refuses throws run_failed, which
        // becomes ValueError below.
        const trajectory path = make_trajectory(std::move(time), std::move(t9), std::move(density), "trajectory");
        r = wait_interruptibly<trajectory_result>(cancel, [&] { return follow_trajectory(state, path, options); });
    } catch (const run_failed& e) {
        throw py::value_error(e.what());
    }
    // points is the number of output times; m is the number of long-lived levels followed.
    const py::ssize_t points = static_cast<py::ssize_t>(r.time.size());
    const py::ssize_t m = static_cast<py::ssize_t>(r.long_lived.size());
    // Converts one description to arrays; freeze_time and freeze_t9 are None unless the
    // description froze.
    auto description = [&](const trajectory_description& d) {
        py::array_t<double> populations({points, m}), excited(points), decayed(points);
        for (py::ssize_t k = 0; k < points; ++k) {
            for (py::ssize_t l = 0; l < m; ++l)
                populations.mutable_at(k, l) = d.long_lived[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)];
            excited.mutable_at(k) = d.excited[static_cast<std::size_t>(k)];
            decayed.mutable_at(k) = d.decayed[static_cast<std::size_t>(k)];
        }
        py::dict out;
        out["populations"] = populations;
        out["excited"] = excited;
        out["decayed"] = decayed;
        out["final_ratio"] = d.freeze.final_ratio;
        out["frozen"] = d.freeze.frozen;
        out["freeze_time"] = d.freeze.frozen ? py::object(py::float_(d.freeze.time)) : py::object(py::none());
        out["freeze_t9"] = d.freeze.frozen ? py::object(py::float_(d.freeze.t9)) : py::object(py::none());
        return out;
    };
    // Used only for long-lived levels and a nonzero departed_level, so the index is always a real
    // level.
    auto id = [&](int level) { return state.warnings.level_id[static_cast<std::size_t>(level)]; };
    std::vector<std::int32_t> ids;
    std::vector<double> energies;
    for (int level : r.long_lived) {
        ids.push_back(id(level));
        energies.push_back(state.e_level(level));
    }
    py::dict out;
    // Built from a pointer with no base object, the array copies the data, so it outlives `r`.
    out["time"] = py::array_t<double>(points, r.time.data());
    out["t9"] = py::array_t<double>(points, r.t9.data());
    out["levels"] = ids;
    out["level_energy"] = energies;
    out["full"] = description(r.full);
    out["two_step"] = description(r.two_step);
    out["all_paths"] = description(r.all_paths);
    out["equilibrium"] = description(r.equilibrium);
    out["largest_two_step_difference"] = py::array_t<double>(points, r.largest_two_step_difference.data());
    out["largest_all_paths_difference"] = py::array_t<double>(points, r.largest_all_paths_difference.data());
    // departed_level 0 means no level departed and is returned as None.
    out["departed_level"] = r.departed_level != 0 ? py::object(py::int_(id(r.departed_level))) : py::object(py::none());
    out["verdict"] = trajectory_verdict(state, r);
    return out;
}

}  // namespace

PYBIND11_MODULE(_isorates, m) {
    m.doc() = "The compiled engine of isorates: reader, network, rates, RIPL-3 importer and atlas.";
    // Exposed so the Python half converts T9 and half-lives with the same constants as the engine.
    m.attr("kt_per_t9") = kt_per_t9;
    m.attr("ln2") = ln2;

    // Each method below takes the Network as its first argument, which is how the free functions
    // bind as methods.
    py::class_<network>(m, "Network", "A level scheme read and completed into its decay network.")
        .def(py::init<const std::string&, const std::string&, std::optional<double>, bool, bool, const std::string&,
                      const std::string&>(),
             py::arg("text"), py::arg("source"), py::arg("time_cut") = py::none(), py::arg("lowest_multipole") = false,
             py::arg("all_paths") = false, py::arg("estimates") = "", py::arg("structure") = "",
             "Reads the scheme text as the tool reads a file named `source` (ValueError when a check stops it); "
             "`estimates` and `structure` as --estimates and --structure.")
        .def("sensitivities", &sensitivities_of, py::arg("kt"), py::arg("all_paths") = false,
             "Elasticities of every effective rate at kT (keV) for every link with a rate (GIL released).")
        .def("uncertainty", &uncertainty_of, py::arg("kt"), py::arg("samples"), py::arg("seed") = 1,
             py::arg("threads") = 0,
             "Monte Carlo percentiles of every rate at each kT, on worker threads without the GIL; Ctrl-C stops them.")
        .def("links", &links_of, py::arg("with_zero") = true,
             "The gamma links and partial decay rates of the completed network with their provenance.")
        .def("levels", &levels_of, "Levels, channels and the reader's warnings of the completed network.")
        .def("fingerprint", &network_fingerprint, "The network's numbers as bytes, for comparing two readings.")
        .def("trajectory", &trajectory_of, py::arg("time"), py::arg("t9"), py::arg("density"), py::arg("start"),
             "Populations along a trajectory by the full equations, two species of each method and one species.")
        .def("rates", &rates_at, py::arg("kt"), py::arg("threads") = 0, py::arg("excitation") = true,
             "Rates at every kT (keV) of the array, on worker threads without the GIL; Ctrl-C stops them.");

    py::class_<statement_reader>(m, "StatementReader", "The tool's free-format reader over a text.")
        .def(py::init<std::string, std::string>(), py::arg("source"), py::arg("content"))
        .def("read", &statement_reader::read, py::arg("kinds"), py::arg("previous"), py::arg("names"),
             "Reads one statement: (values, given, first line, last line).")
        .def("records_left", &statement_reader::records_left, "Records left after the last statement.");

    m.def("run", &run_tool, py::arg("arguments"), py::arg("directory"), py::arg("threads") = 0,
          "Runs the tool in this process with the command line's arguments, relative paths taken from "
          "`directory`: {status, stdout, stderr}. Ctrl-C ends it (KeyboardInterrupt).");
    // python_run_options supplies the keyword list; nothing is computed here.
    m.def("run_options", &python_run_options,
          "The keywords Scheme.run() passes through to a run: the binary's options (its option table) "
          "with - written _.");
    m.def(
        "format_real", [](double value) { return format_real(value); }, py::arg("value"),
        "A double in the 25 characters of a rate table's field (17 significant digits).");
    m.def(
        "format_row",
        [](const std::vector<double>& values) {
            // Each value is added as one real field, and body() returns the row without the line
            // feed.
            record row;
            for (double value : values) row.real(value);
            return row.body();
        },
        py::arg("values"), "A table row of these doubles, as the rate tables write it (without the line feed).");
    // nmax 0, emax_kev -1 and time_cut 1.0 are the Python defaults, passed to the importer as they
    // stand.
    m.def("import_ripl", &import_from_ripl, py::arg("file"), py::arg("nuclide"), py::arg("nmax") = 0,
          py::arg("emax_kev") = -1.0, py::arg("time_cut") = 1.0, py::arg("strict_spins") = false,
          "Imports a nuclide from a RIPL-3 element file as --import-ripl does.");
    // uncertainty defaults to 0, meaning no band, which sample_count accepts only for the atlas.
    m.def("atlas", &atlas, py::arg("ripl_dir"), py::arg("output_dir"), py::arg("min_half_life") = 1.0,
          py::arg("nmax") = 0, py::arg("jobs") = 0, py::arg("shard") = 1, py::arg("shards") = 1,
          py::arg("estimates") = "", py::arg("lowest_multipole") = false, py::arg("uncertainty") = 0,
          py::arg("seed") = 1, "Runs the atlas as --atlas does; returns its outcome.");
}
