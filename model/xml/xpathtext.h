#pragma once

#include <QString>

// Texts of XPath expressions. Every value that comes from a book (an id, a file name, a name) goes into an
// expression only through XPathLiteral, so that a quote in it cannot change what the expression selects.

// The XPath string literal of a value: "value" when it holds no '"', else 'value' when it holds no '\'',
// else a concat() of pieces quoted each way. Its result, evaluated, equals the value exactly.
QString XPathLiteral(const QString& value);

// The result of prefixing the element name tests of an expression.
struct SXPathPrefixed
{
    QString text;          // the expression with the prefix before every unprefixed element name test
    bool bChanged = false; // at least one name test was prefixed
    // Every top-level alternative has, outside predicates and function arguments, an unprefixed element name
    // test (not '*'): in a document whose elements all have a namespace the unprefixed expression can
    // select nothing.
    bool bNeedsPrefix = false;
    // The expression is one location path whose last step has a forward axis: with "[1]" appended it selects
    // the same first node in document order, and its evaluation can stop there.
    bool bFirstByPosition = false;
};

// Puts "prefix:" before every unprefixed element name test of an expression: steps of any axis except
// attribute and namespace, in every alternative, inside predicates too. Axis names, function names, node
// type tests (node(), text(), comment(), processing-instruction()), '*', attribute names, variables, the
// operator names and string literals stay as they are. "/smil/body/seq" becomes
// "/nmsp:smil/nmsp:body/nmsp:seq".
SXPathPrefixed PrefixNameTests(const QString& expression, const QString& prefix = QStringLiteral("nmsp"));
