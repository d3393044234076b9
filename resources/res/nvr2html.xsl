<?xml version="1.0" encoding="UTF-8"?>
<!-- The report of the NLS validators as a page a browser shows: every element a heading-like line with its
     attributes, its text below it, its children nested. The validators' own element names are kept, so the
     page reads the same whatever their report holds. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>

  <xsl:template match="/">
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
        <title>Validation report</title>
      </head>
      <body>
        <h1>Validation report</h1>
        <ul>
          <xsl:apply-templates select="*"/>
        </ul>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="*">
    <li>
      <strong><xsl:value-of select="local-name()"/></strong>
      <xsl:for-each select="@*">
        <xsl:text> </xsl:text>
        <xsl:value-of select="local-name()"/>
        <xsl:text>="</xsl:text>
        <xsl:value-of select="."/>
        <xsl:text>"</xsl:text>
      </xsl:for-each>
      <xsl:for-each select="text()[normalize-space(.) != '']">
        <p><xsl:value-of select="normalize-space(.)"/></p>
      </xsl:for-each>
      <xsl:if test="*">
        <ul>
          <xsl:apply-templates select="*"/>
        </ul>
      </xsl:if>
    </li>
  </xsl:template>
</xsl:stylesheet>
