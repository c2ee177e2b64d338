#pragma once
// A GoogleTest suite whose cases run beside two network namespaces it makes once, m_a and
// m_b: the suite's own `static bool Build()` links and addresses them. Without the rights, or
// when that fails, every case is skipped saying why; the namespaces go with the suite.

#include "support/NetNs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testns {

// `Suite` names its namespaces (`static constexpr const char* Stems[2]`) and what its cases
// test (`Tested`), for the skip message.
template <class Suite>
class NamespaceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        m_missing = MissingRights();
        if (!m_missing.empty())
            return;
        m_a = std::make_unique<Namespace>(Suite::Stems[0]);
        m_b = std::make_unique<Namespace>(Suite::Stems[1]);
        if (!m_a->Ok() || !m_b->Ok() || !Suite::Build())
            m_missing = "could not set up the test namespaces with iproute2";
    }

    static void TearDownTestSuite()
    {
        m_a.reset();
        m_b.reset();
    }

    void SetUp() override
    {
        if (!m_missing.empty())
            GTEST_SKIP() << Suite::Tested << " not tested: " << m_missing;
    }

    static inline std::string m_missing;
    static inline std::unique_ptr<Namespace> m_a, m_b;
};

} // namespace testns
