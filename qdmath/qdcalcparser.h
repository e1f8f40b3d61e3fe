/*
 * Parses and computes an arithmetic expression in one pass: actions fold the values as rules
 * match, and statement writes the final one to the caller's float. Precedence comes from the chain
 * of rules, expression over term over power over unary_expr over factor, and factor leads back to
 * expression through groups and calls. A plain mismatch lets the next alternative be tried,
 * whereas an assertion throws and ends the parse. The evaluator builds a parser object per
 * expression, which carries the tables, the result reference and the nesting depth.
 */
#ifndef QD_QDCALCPARSER_H
#define QD_QDCALCPARSER_H

#include "qdcalc.h"

#include <boost/spirit/include/classic_assert.hpp>
#include <boost/spirit/include/classic_closure.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_exceptions.hpp>
#include <boost/spirit/include/phoenix1_binders.hpp>
#include <boost/spirit/include/phoenix1_functions.hpp>
#include <boost/spirit/include/phoenix1_operators.hpp>
#include <boost/spirit/include/phoenix1_primitives.hpp>

#include <string>

// The grammar of the expression evaluator. Expressions are parsed over a
// contiguous upper-cased character buffer with whitespace skipping; faults
// are thrown as the framework's parser error carrying a text descriptor.
// The grammar is instantiated in one translation unit only (the evaluator's).
class QDCalcParser : public boost::spirit::classic::grammar<QDCalcParser>
{
public:
    using iterator_t = const char*;
    using error_t = boost::spirit::classic::parser_error<std::string, iterator_t>;

    // Keeps the pointers and the reference without copying, so both maps and the float must
    // outlive the parser. Null vars means that there are no variables; null constants make lookup
    // throw.
    QDCalcParser(float& result, const QDCalc::calc_map_t* constants, const QDCalc::calc_map_t* vars)
        : mConstants(constants), mVariables(vars), mResult(result)
    {
    }

    // Deeper nesting of groups and calls fails with a parser error instead of
    // recursing until the stack runs out on pasted text.
    static constexpr int MAX_NESTING = 256;

    // Runs its subject one nesting level deeper, failing when the limit is
    // reached; the level is given back however the subject ends.
    template <typename SubjectT>
    struct nesting_guard
        : boost::spirit::classic::unary<SubjectT, boost::spirit::classic::parser<nesting_guard<SubjectT>>>
    {
        using self_t = nesting_guard<SubjectT>;
        using base_t = boost::spirit::classic::unary<SubjectT, boost::spirit::classic::parser<self_t>>;
        using parser_category_t = boost::spirit::classic::unary_parser_category;

        // The framework reads a parser's match type from here. Passing on the subject's type lets
        // the guard wrap a rule body without changing what it yields.
        template <typename ScannerT> struct result
        {
            using type = typename boost::spirit::classic::parser_result<SubjectT, ScannerT>::type;
        };

        // The depth is held by reference, so guards made by the same parser share one counter.
        nesting_guard(const SubjectT& subject, int& depth) : base_t(subject), mDepth(depth) {}

        template <typename ScannerT>
        typename boost::spirit::classic::parser_result<self_t, ScannerT>::type
        parse(const ScannerT& scan) const
        {
            // Tested before Level exists, so a refused entry leaves the count as it was. The
            // outermost expression enters at depth 0, hence 255 nested parentheses pass and the
            // 256th throws.
            if (mDepth >= MAX_NESTING)
            {
                // Skips whitespace, so the position is the sub-expression's start.
                scan.at_end();
                boost::spirit::classic::throw_(scan.first, std::string("Expression too deeply nested"));
            }
            // The destructor does the decrement, so it also runs when a parser error unwinds
            // through the subject.
            struct Level
            {
                int& depth;
                explicit Level(int& d) : depth(d) { ++depth; }
                ~Level() { --depth; }
            } level(mDepth);
            return this->subject().parse(scan);
        }

        int& mDepth;
    };

    template <typename SubjectT> nesting_guard<SubjectT> nested(const SubjectT& subject) const
    {
        return nesting_guard<SubjectT>(subject, mDepth);
    }

    // Every rule but statement and identifier carries its own value.
    struct value_closure : boost::spirit::classic::closure<value_closure, float>
    {
        // Each run of a rule has its own copy, so an inner expression does not overwrite the
        // partial value of the one around it. Being the first closure member, it is also what the
        // calling rule's action receives as arg1.
        member1 value;
    };

    template <typename ScannerT> struct definition
    {
        using value_rule_t = boost::spirit::classic::rule<ScannerT, typename value_closure::context_t>;
        using plain_rule_t = boost::spirit::classic::rule<ScannerT>;

        // Rules hold one another by reference, so a rule can be used here before it is assigned.
        // var(self) makes the actions call back into the parser object itself.
        explicit definition(const QDCalcParser& self)
        {
            using namespace boost::spirit::classic;
            using phoenix::arg1;
            using phoenix::arg2;
            using phoenix::bind;
            using phoenix::var;

            // Turns a mismatch into a thrown error at the current position: "2+" fails at position
            // 2. Use it where no other alternative could still match, since it prevents backing
            // up.
            assertion<std::string> required(std::string("Syntax error"));
            assertion<std::string> in_domain(std::string("Domain error"));

            // A leading "=" is optional. The result is written before end_p is tried, so it can be
            // set even though trailing text then fails the parse.
            statement = !ch_p('=') >> expression[var(self.mResult) = arg1] >> end_p;

            // The loop folds from the left, so 7-2-1 is 4. Groups and calls recurse through this
            // rule, which is why the nesting guard sits here.
            expression = self.nested(required(term[expression.value = arg1]) >>
                                     *((ch_p('+') >> required(term[expression.value += arg1])) |
                                       (ch_p('-') >> required(term[expression.value -= arg1]))));

            // The three operators share one precedence and fold from the left: 7%4*2 is 3*2 = 6. A
            // zero divisor is not an error here; 1/0 gives infinity.
            term = power[term.value = arg1] >>
                   *((ch_p('*') >> required(power[term.value *= arg1])) |
                     (ch_p('/') >> required(power[term.value /= arg1])) |
                     (ch_p('%') >>
                      required(power[term.value = bind(&QDCalcParser::_fmod)(var(self), term.value, arg1)])));

            // Also folds from the left, so 2^3^2 is 8^2 = 64. A sign binds tighter than the
            // operator: -2^2 is 4, and 2^-1 is 0.5.
            power = unary_expr[power.value = arg1] >>
                    *(ch_p('^') >>
                      required(
                          unary_expr[power.value = bind(&QDCalcParser::_pow)(var(self), power.value, arg1)]));

            // Takes at most one sign: 3--2 is 5, a minus followed by a signed 2, while --2 is a
            // syntax error. For -2 the first alternative fails at the minus and the parse backs up
            // to the second.
            unary_expr = (!ch_p('+') >> factor[unary_expr.value = arg1]) |
                         (ch_p('-') >> factor[unary_expr.value = -arg1]);

            // Only factor values are checked for NaN, and without skipping
            // whitespace, so the error points just past the factor.
            factor = (ureal_p[factor.value = arg1] | group[factor.value = arg1] |
                      one_arg_call[factor.value = arg1] | two_arg_call[factor.value = arg1] |
                      identifier[factor.value = bind(&QDCalcParser::lookup)(var(self), arg1, arg2)]) >>
                     in_domain(eps_p(bind(&QDCalcParser::checkNaN)(var(self), factor.value)));

            // No other alternative of factor starts with "(", so a missing ")" can throw at once
            // instead of backing up.
            group = ch_p('(') >> expression[group.value = arg1] >> required(ch_p(')'));

            // A keyword without its "(" (or a two-argument call without its
            // ",") is no call: the factor goes on to read it as an identifier.
            one_arg_call = ((str_p("SIN") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_sin)(var(self), arg1)]) |
                            (str_p("COS") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_cos)(var(self), arg1)]) |
                            (str_p("TAN") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_tan)(var(self), arg1)]) |
                            (str_p("ASIN") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_asin)(var(self), arg1)]) |
                            (str_p("ACOS") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_acos)(var(self), arg1)]) |
                            (str_p("ATAN") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_atan)(var(self), arg1)]) |
                            (str_p("SQRT") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_sqrt)(var(self), arg1)]) |
                            (str_p("LOG") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_log)(var(self), arg1)]) |
                            (str_p("EXP") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_exp)(var(self), arg1)]) |
                            (str_p("ABS") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_fabs)(var(self), arg1)]) |
                            (str_p("FLR") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_floor)(var(self), arg1)]) |
                            (str_p("CEIL") >> '(' >>
                             expression[one_arg_call.value = bind(&QDCalcParser::_ceil)(var(self), arg1)])) >>
                           required(ch_p(')'));

            // ATAN2 gets this far because one_arg_call matches ATAN and then finds a 2 instead of
            // "(". The rule's value keeps the first argument while the second is parsed: MAX(1,
            // MIN(5, 3)) holds 1, receives 3 from the inner call and gives 3. MIN(1) lacks the
            // comma, so it ends in lookup as the unknown symbol MIN.
            two_arg_call =
                ((str_p("ATAN2") >> '(' >> expression[two_arg_call.value = arg1] >> ',' >>
                  expression[two_arg_call.value =
                                 bind(&QDCalcParser::_atan2)(var(self), two_arg_call.value, arg1)]) |
                 (str_p("MIN") >> '(' >> expression[two_arg_call.value = arg1] >> ',' >>
                  expression[two_arg_call.value =
                                 bind(&QDCalcParser::_min)(var(self), two_arg_call.value, arg1)]) |
                 (str_p("MAX") >> '(' >> expression[two_arg_call.value = arg1] >> ',' >>
                  expression[two_arg_call.value =
                                 bind(&QDCalcParser::_max)(var(self), two_arg_call.value, arg1)])) >>
                required(ch_p(')'));

            // lexeme_d turns off whitespace skipping, so "P X" is not read as PX. Digits may
            // follow the first character, as in SQRT2. The rule has no value; factor passes the
            // matched character range to lookup.
            identifier = lexeme_d[(alpha_p | '_') >> *(alnum_p | '_')];
        }

        // The framework asks the definition for its top rule through this method.
        const plain_rule_t& start() const { return statement; }

        plain_rule_t statement;
        plain_rule_t identifier;
        value_rule_t expression;
        value_rule_t term;
        value_rule_t power;
        value_rule_t unary_expr;
        value_rule_t factor;
        value_rule_t group;
        value_rule_t one_arg_call;
        value_rule_t two_arg_call;
    };

    // The value of a constant or, failing that, of a variable; throws the
    // parser error at the end of the identifier when neither table has it.
    float lookup(const iterator_t& start, const iterator_t& end) const;
    // Used as the condition of an eps_p: true lets factor succeed, false raises the domain error.
    bool checkNaN(const float& value) const;

    // The grammar binds these by member pointer and passes arguments that are already evaluated.
    float _sin(const float& a) const;
    float _cos(const float& a) const;
    float _tan(const float& a) const;
    float _asin(const float& a) const;
    float _acos(const float& a) const;
    float _atan(const float& a) const;
    float _sqrt(const float& a) const;
    // The natural logarithm, the inverse of _exp.
    float _log(const float& a) const;
    float _exp(const float& a) const;
    float _fabs(const float& a) const;
    float _floor(const float& a) const;
    float _ceil(const float& a) const;
    float _atan2(const float& a, const float& b) const;
    float _min(const float& a, const float& b) const;
    float _max(const float& a, const float& b) const;
    // This and _pow serve the % and ^ operators; neither has a call keyword.
    float _fmod(const float& a, const float& b) const;
    float _pow(const float& a, const float& b) const;

private:
    const QDCalc::calc_map_t* mConstants;
    const QDCalc::calc_map_t* mVariables;
    float& mResult;
    // The number of expressions currently open inside one another. Mutable because the grammar's
    // definition sees the parser as const; it is back at 0 after a parse, even one that threw.
    mutable int mDepth = 0;
};

#endif
