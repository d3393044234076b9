/*
 * Turns values and name tests into text an XPath 1.0 engine can evaluate. One function quotes an
 * arbitrary string as an XPath string expression. The other copies an expression from left to
 * right in one pass, putting a prefix before unprefixed element names and leaving the rest of the
 * text as it is. That scan keeps the kind of the previous token and the bracket depth, and from
 * the top-level text it also derives two facts about the whole expression, returned beside the
 * rewritten text.
 */
#include "model/xml/xpathtext.h"

#include <QStringList>

// XPath 1.0 literals have no escape character, so the quote that delimits a literal cannot occur
// inside it. An empty value gives a pair of double quotes.
QString XPathLiteral(const QString& value)
{
    const QChar dq = QLatin1Char('"');
    const QChar sq = QLatin1Char('\'');
    if (!value.contains(dq))
        return dq + value + dq;
    if (!value.contains(sq))
        return sq + value + sq;
    // Both quote kinds: concat() of runs without '"' (in double quotes) and runs of '"' (in single quotes).
    QStringList parts;
    // For the value a"b'c the runs are a, then ", then b'c, and the result is
    // concat("a",'"',"b'c"). Both quote kinds are present here, so there are at least two parts,
    // the minimum concat() accepts.
    QString run;
    bool bQuoteRun = false;
    auto flush = [&]
    {
        // Happens when the value begins with a double quote: the first change of kind comes before
        // anything was collected.
        if (run.isEmpty())
            return;
        parts.append(bQuoteRun ? sq + run + sq : dq + run + dq);
        run.clear();
    };
    for (QChar c : value)
    {
        const bool bQuote = c == dq;
        if (bQuote != bQuoteRun)
        {
            // Must come before bQuoteRun changes, because flush picks the delimiter from the kind
            // of the run just finished.
            flush();
            bQuoteRun = bQuote;
        }
        run.append(c);
    }
    flush();
    return QStringLiteral("concat(") + parts.join(QLatin1Char(',')) + QLatin1Char(')');
}

namespace
{
bool IsNameStart(QChar c)
{
    // Everything from 0x80 up counts, so both halves of a surrogate pair stay inside the name.
    return c.isLetter() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool IsNameChar(QChar c)
{
    // The hyphen belongs to the name: a-b is one name, while a - b is a subtraction.
    return IsNameStart(c) || c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-');
}

// What the token before the current one was, for the lexical rules of XPath 1.0 (section 3.7): after
// none of these a '*' multiplies and a name is an operator name.
enum class EPrev
{
    None,     // start of the expression
    Operator, // an operator, '@', '::', '(', '[' or ','
    Operand,  // a name test, ')', ']', '.', '..', a literal, a number or a variable
};
} // namespace

// An unprefixed name in XPath 1.0 means an element in no namespace, whatever default namespace the
// document declares, hence the inserted prefix. Example with prefix d: item[@id]/div div 2 becomes
// d:item[@id]/d:div div 2. The attribute keeps its name, and the second div follows an operand, so
// it is an operator.
SXPathPrefixed PrefixNameTests(const QString& expr, const QString& prefix)
{
    SXPathPrefixed result;
    QString& out = result.text;
    out.reserve(expr.size() + 16);
    const QString insert = prefix + QLatin1Char(':');
    const qsizetype n = expr.size();

    EPrev prev = EPrev::None;
    int depth = 0;                       // nesting in '(' and '['
    bool bPendingNonElementAxis = false; // '@', attribute:: or namespace:: before the next name test
    bool bAlternativeNeeds = false;      // this top-level alternative has an unprefixed element name test
    // Starts true so that the alternatives, combined with "and" at each '|' and at the end, decide
    // the result.
    bool bAllNeed = true;
    // Whether the expression is one location path whose last step has a forward axis.
    bool bPath = true;
    QString stepAxis;           // axis of the current top-level step; empty before its node test
    bool bLastIsStep = false;   // the top-level text so far ends with a node test or a predicate
    bool bNodeTypeNext = false; // the next '(' opens a node type test
    auto nodeTest = [&]
    {
        if (depth != 0)
            return;
        // A step without a written axis uses child. An axis already set by '@' or by name:: is
        // kept.
        if (stepAxis.isEmpty())
            stepAxis = QStringLiteral("child");
        bLastIsStep = true;
    };

    auto skipBlanks = [&](qsizetype i)
    {
        while (i < n && expr.at(i).isSpace())
            ++i;
        return i;
    };

    qsizetype i = 0;
    while (i < n)
    {
        const QChar c = expr.at(i);
        if (c.isSpace())
        {
            out.append(c);
            ++i;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
        {
            qsizetype end = expr.indexOf(c, i + 1);
            // An unterminated literal is copied through to the end of the expression, unchanged.
            if (end < 0)
                end = n - 1;
            out.append(expr.mid(i, end - i + 1));
            i = end + 1;
            prev = EPrev::Operand;
            if (depth == 0)
                bPath = false;
            continue;
        }
        // Tested before the '.' step below, so .5 is read as a number and not as the context node.
        if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && expr.at(i + 1).isDigit()))
        {
            qsizetype j = i;
            while (j < n && (expr.at(j).isDigit() || expr.at(j) == QLatin1Char('.')))
                ++j;
            out.append(expr.mid(i, j - i));
            i = j;
            prev = EPrev::Operand;
            if (depth == 0)
                bPath = false;
            continue;
        }
        if (c == QLatin1Char('$'))
        {
            qsizetype j = i + 1;
            // The colon is accepted so that a prefixed variable such as $p:x is copied whole and
            // its parts are not taken for name tests.
            while (j < n && (IsNameChar(expr.at(j)) || expr.at(j) == QLatin1Char(':')))
                ++j;
            out.append(expr.mid(i, j - i));
            i = j;
            prev = EPrev::Operand;
            if (depth == 0)
                bPath = false;
            continue;
        }
        if (IsNameStart(c) || (c == QLatin1Char('*') && prev != EPrev::Operand))
        {
            if (c == QLatin1Char('*'))
            {
                // The name test '*' matches elements of any namespace and is left alone.
                out.append(c);
                ++i;
                bPendingNonElementAxis = false;
                prev = EPrev::Operand;
                nodeTest();
                continue;
            }
            qsizetype j = i;
            while (j < n && IsNameChar(expr.at(j)))
                ++j;
            const QString name = expr.mid(i, j - i);
            // Has to be decided before the name is looked at as a test: an element may itself be
            // called div or and, and only the previous token tells the two apart.
            if (prev == EPrev::Operand)
            {
                // An operator name: and, or, mod, div.
                out.append(name);
                i = j;
                prev = EPrev::Operator;
                if (depth == 0)
                    bPath = false;
                continue;
            }
            // Blanks may stand between a name and its '::' or '(', so the lookahead passes over
            // them; j still marks the end of the name.
            const qsizetype after = skipBlanks(j);
            if (after + 1 < n && expr.at(after) == QLatin1Char(':') && expr.at(after + 1) == QLatin1Char(':'))
            {
                // An axis name.
                out.append(expr.mid(i, after + 2 - i));
                bPendingNonElementAxis =
                    name == QLatin1String("attribute") || name == QLatin1String("namespace");
                i = after + 2;
                prev = EPrev::Operator;
                if (depth == 0)
                {
                    stepAxis = name;
                    bLastIsStep = false;
                }
                continue;
            }
            if (after < n && expr.at(after) == QLatin1Char('('))
            {
                // A function name or a node type test.
                out.append(expr.mid(i, after - i));
                i = after;
                bPendingNonElementAxis = false;
                // The '(' itself is left for the next turn of the loop, where the punctuation
                // branch counts the depth.
                prev = EPrev::Operator; // '(' follows
                if (depth == 0)
                {
                    bNodeTypeNext = name == QLatin1String("node") || name == QLatin1String("text") ||
                                    name == QLatin1String("comment") ||
                                    name == QLatin1String("processing-instruction");
                    if (bNodeTypeNext && stepAxis.isEmpty())
                        stepAxis = QStringLiteral("child");
                    // A node type test such as text() is a step of a path; any other call at the
                    // top level makes the expression something else.
                    bPath = bPath && bNodeTypeNext;
                    bLastIsStep = false;
                }
                continue;
            }
            // No blanks are skipped here, since a prefixed name is written without them. The '::'
            // case has already been taken above.
            if (j < n && expr.at(j) == QLatin1Char(':') && j + 1 < n &&
                (IsNameStart(expr.at(j + 1)) || expr.at(j + 1) == QLatin1Char('*')))
            {
                // Already prefixed: "p:name" or "p:*".
                qsizetype k = j + 1;
                if (expr.at(k) == QLatin1Char('*'))
                    ++k;
                else
                    while (k < n && IsNameChar(expr.at(k)))
                        ++k;
                out.append(expr.mid(i, k - i));
                i = k;
                bPendingNonElementAxis = false;
                prev = EPrev::Operand;
                nodeTest();
                continue;
            }
            // An unprefixed name test.
            if (!bPendingNonElementAxis)
            {
                // Inside brackets the name is prefixed too, but only a top-level one counts for
                // the alternative: *[a] sets bChanged and not bNeedsPrefix.
                out.append(insert);
                result.bChanged = true;
                if (depth == 0)
                    bAlternativeNeeds = true;
            }
            out.append(name);
            i = j;
            bPendingNonElementAxis = false;
            prev = EPrev::Operand;
            nodeTest();
            continue;
        }
        // Punctuation and operators.
        out.append(c);
        ++i;
        switch (c.unicode())
        {
        case '(':
        case '[':
            // A grouping parenthesis, as in (a)[1], is not a plain location path.
            if (depth == 0 && c == QLatin1Char('(') && !bNodeTypeNext)
                bPath = false;
            bNodeTypeNext = false;
            ++depth;
            prev = EPrev::Operator;
            break;
        case ')':
        case ']':
            // A surplus closing bracket leaves the depth at 0 instead of making it negative, which
            // would switch off the top-level checks.
            if (depth > 0)
                --depth;
            // Closes a predicate or a node type test, so the text again ends in a complete step;
            // stepAxis still holds the axis of that step.
            if (depth == 0)
                bLastIsStep = true;
            prev = EPrev::Operand;
            break;
        case '@':
            bPendingNonElementAxis = true;
            prev = EPrev::Operator;
            if (depth == 0)
            {
                stepAxis = QStringLiteral("attribute");
                bLastIsStep = false;
            }
            break;
        case '.':
            if (depth == 0)
            {
                stepAxis = QStringLiteral("self");
                bLastIsStep = false;
            }
            if (i < n && expr.at(i) == QLatin1Char('.'))
            {
                out.append(expr.at(i));
                ++i;
                // parent is not among the forward axes below, so this also replaces the self set
                // for the first dot.
                if (depth == 0)
                    stepAxis = QStringLiteral("parent");
            }
            prev = EPrev::Operand;
            break;
        case '|':
            if (depth == 0)
            {
                // Closes one alternative and starts the next. For item | @id the first needs the
                // prefix and the second does not, so bNeedsPrefix ends up false.
                bAllNeed = bAllNeed && bAlternativeNeeds;
                bAlternativeNeeds = false;
                bPath = false;
            }
            prev = EPrev::Operator;
            break;
        default:
            // '/', '//', ',', '+', '-', '=', '!=', '<', '<=', '>', '>=', '*' (multiply).
            if (depth == 0)
            {
                if (c == QLatin1Char('/'))
                {
                    // The next step starts without an axis. For '//' this runs once per slash,
                    // with the same outcome, and a path ending in '/' has no last step.
                    stepAxis.clear();
                    bLastIsStep = false;
                }
                else
                    bPath = false;
            }
            prev = EPrev::Operator;
            break;
        }
    }
    // The last alternative has no '|' after it and is added here. An empty expression gives false.
    result.bNeedsPrefix = bAllNeed && bAlternativeNeeds;
    static const QStringList kForwardAxes{QStringLiteral("child"),
                                          QStringLiteral("descendant"),
                                          QStringLiteral("descendant-or-self"),
                                          QStringLiteral("following"),
                                          QStringLiteral("following-sibling"),
                                          QStringLiteral("self"),
                                          QStringLiteral("attribute")};
    // a/b[2] gives true: the slash clears the axis, b sets child, and the closing bracket marks a
    // finished step at depth 0. ancestor::a gives false because of its axis, and a + b because the
    // operator cleared bPath.
    result.bFirstByPosition = bPath && bLastIsStep && depth == 0 && kForwardAxes.contains(stepAxis);
    return result;
}
