#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernels/VectorMethods.h"

namespace {

struct SArray {
    SArray(int rows, int columns) : n1(rows), n2(columns), values(std::size_t(rows) * columns), pointers(rows) {
        for (int r = 0; r < rows; ++r)
            pointers[r] = values.data() + std::size_t(r) * columns;
    }
    double& at(int r, int c) { return values[std::size_t(r) * n2 + c]; }
    int n1, n2;
    std::vector<double> values;
    std::vector<double*> pointers;
};

SArray RandomArray(int rows, int columns, unsigned seed) {
    SArray a(rows, columns);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-100, 100);
    for (double& v : a.values)
        v = dist(gen);
    return a;
}

// The packed spectrum by the definition, term by term.
std::vector<double> DirectPacked(const SArray& a) {
    const int n1 = a.n1, n2 = a.n2;
    const double pi = std::acos(-1.0);
    auto term = [&](int k1, int k2, double& re, double& im) {
        re = im = 0;
        for (int j1 = 0; j1 < n1; ++j1)
            for (int j2 = 0; j2 < n2; ++j2) {
                const double angle = 2 * pi * (double(j1) * k1 / n1 + double(j2) * k2 / n2);
                re += a.values[std::size_t(j1) * n2 + j2] * std::cos(angle);
                im += a.values[std::size_t(j1) * n2 + j2] * std::sin(angle);
            }
    };
    std::vector<double> out(std::size_t(n1) * n2);
    auto set = [&](int r, int c, double v) { out[std::size_t(r) * n2 + c] = v; };
    double re, im;
    for (int k1 = 0; k1 < n1; ++k1)
        for (int k2 = 1; k2 < n2 / 2; ++k2) {
            term(k1, k2, re, im);
            set(k1, 2 * k2, re);
            set(k1, 2 * k2 + 1, im);
        }
    term(0, 0, re, im);
    set(0, 0, re);
    term(0, n2 / 2, re, im);
    set(0, 1, re);
    term(n1 / 2, 0, re, im);
    set(n1 / 2, 0, re);
    term(n1 / 2, n2 / 2, re, im);
    set(n1 / 2, 1, re);
    for (int k1 = 1; k1 < n1 / 2; ++k1) {
        term(k1, 0, re, im);
        set(k1, 0, re);
        set(k1, 1, im);
        term(k1, n2 / 2, re, im);
        set(n1 - k1, 1, re);
        set(n1 - k1, 0, -im);
    }
    return out;
}

} // namespace

TEST(FFT2DTest, ConstantArrayGivesOneTerm) {
    SArray a(4, 8);
    for (double& v : a.values)
        v = 2.5;
    CVectorMethods methods;
    methods.FFT2D(4, 8, false, a.pointers.data());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_NEAR(a.at(r, c), r == 0 && c == 0 ? 4 * 8 * 2.5 : 0.0, 1e-9) << r << "," << c;
}

TEST(FFT2DTest, MatchesTheDefinitionAndInvertsForSeveralSizes) {
    CVectorMethods methods;
    const struct {
        int n1, n2;
    } sizes[] = {{2, 4}, {4, 4}, {8, 16}, {16, 8}, {32, 64}};
    for (const auto& s : sizes) {
        SArray a = RandomArray(s.n1, s.n2, s.n1 * 100 + s.n2);
        const std::vector<double> original = a.values;
        const std::vector<double> expected = DirectPacked(a);
        methods.FFT2D(s.n1, s.n2, false, a.pointers.data());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(a.values[i], expected[i], 1e-7 * s.n1 * s.n2) << s.n1 << "x" << s.n2 << " at " << i;
        methods.FFT2D(s.n1, s.n2, true, a.pointers.data());
        for (std::size_t i = 0; i < original.size(); ++i)
            ASSERT_NEAR(a.values[i] * 2.0 / (s.n1 * s.n2), original[i], 1e-9) << s.n1 << "x" << s.n2;
    }
}

TEST(FFT2DTest, AgreesWithNumpy) {
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with numpy is not installed";
    SArray a = RandomArray(8, 16, 5);
    std::string values;
    for (double v : a.values)
        values += std::to_string(v) + ",";
    const std::string command =
        "/usr/bin/python3 -c 'import numpy as n; a=n.array([" + values +
        "]).reshape(8,16); f=n.fft.rfft2(a); print(\" \".join(\"%.9f %.9f\" % (x.real, x.imag) "
        "for x in f.flatten()))'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<double> numbers;
    double x;
    while (std::fscanf(pipe, "%lf", &x) == 1)
        numbers.push_back(x);
    pclose(pipe);
    ASSERT_EQ(numbers.size(), 8u * 9u * 2u);
    // Re-read the input as numpy saw it (six decimals) and transform that.
    for (double& v : a.values)
        v = std::stod(std::to_string(v));
    CVectorMethods().FFT2D(8, 16, false, a.pointers.data());
    for (int k1 = 0; k1 < 8; ++k1)
        for (int k2 = 1; k2 < 8; ++k2) {
            EXPECT_NEAR(a.at(k1, 2 * k2), numbers[(k1 * 9 + k2) * 2], 1e-6);
            EXPECT_NEAR(a.at(k1, 2 * k2 + 1), -numbers[(k1 * 9 + k2) * 2 + 1], 1e-6);
        }
}

TEST(FFT2DTest, SharedObjectServesSeveralThreadsWithOtherSizes) {
    CVectorMethods methods;
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const int n1 = 4 << t, n2 = 64 >> t;
            for (int round = 0; round < 20; ++round) {
                SArray a = RandomArray(n1, n2, t * 1000 + round);
                const std::vector<double> original = a.values;
                methods.FFT2D(n1, n2, false, a.pointers.data());
                methods.FFT2D(n1, n2, true, a.pointers.data());
                for (std::size_t i = 0; i < original.size(); ++i)
                    if (std::abs(a.values[i] * 2.0 / (n1 * n2) - original[i]) > 1e-9)
                        ++failures[t];
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
