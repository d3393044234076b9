<?xml version="1.0" encoding="UTF-8"?>
<!-- Import of cleaned XHTML into dtbook. The HTML headings, lists, images and line breaks keep their
     names: the import renames lists, wraps images and adds levels afterwards. Elements of the page layout
     that have no meaning in a book (font, center, script, style, forms) give up their content or vanish.
     The root is written as a plain "<dtbook" start tag of version 2005-2: the import adds the dtbook 2005
     namespace and the dtbook 2005-2 document type to that text. Elements are matched by local name, so XHTML with or without its namespace imports alike. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes" encoding="UTF-8" indent="no"/>

  <xsl:variable name="kept" select="' h1 h2 h3 h4 h5 h6 p li em strong blockquote div span sub sup dl dt dd table caption tr th td thead tbody tfoot abbr acronym cite code kbd q samp pre address dfn var bdo '"/>
  <xsl:variable name="dropped" select="' hr script style noscript object embed applet iframe form input select textarea button map area head '"/>
  <xsl:variable name="title" select="normalize-space(/*[local-name()='html']/*[local-name()='head']/*[local-name()='title'])"/>
  <!-- The book's title: the page's title, else its first h1 (the import gives a doctitle to a text still without one). -->
  <xsl:variable name="doctitle">
    <xsl:choose>
      <xsl:when test="$title != ''"><xsl:value-of select="$title"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="normalize-space((//*[local-name()='h1'])[1])"/></xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <!-- The authors the page names in its head: meta "author" (or "dc.creator", "dc:creator"), in any letter case. -->
  <xsl:variable name="upper" select="'ABCDEFGHIJKLMNOPQRSTUVWXYZ'"/>
  <xsl:variable name="lower" select="'abcdefghijklmnopqrstuvwxyz'"/>
  <xsl:variable name="authors" select="/*[local-name()='html']/*[local-name()='head']/*[local-name()='meta'][normalize-space(@content) != ''][contains(' author dc.creator dc:creator ', concat(' ', translate(normalize-space(@name), $upper, $lower), ' '))]"/>

  <xsl:template match="/">
    <dtbook version="2005-2">
      <!-- A dtbook 2005 head holds metas only: the title is its dc:Title. -->
      <head>
        <xsl:if test="$doctitle != ''"><meta name="dc:Title" content="{$doctitle}"/></xsl:if>
        <xsl:for-each select="$authors">
          <meta name="dc:Creator" content="{normalize-space(@content)}"/>
        </xsl:for-each>
      </head>
      <book>
        <xsl:if test="$doctitle != '' or $authors">
          <frontmatter>
            <xsl:if test="$doctitle != ''"><doctitle><xsl:value-of select="$doctitle"/></doctitle></xsl:if>
            <xsl:for-each select="$authors">
              <docauthor><xsl:value-of select="normalize-space(@content)"/></docauthor>
            </xsl:for-each>
          </frontmatter>
        </xsl:if>
        <bodymatter>
          <xsl:apply-templates select="/*[local-name()='html']/*[local-name()='body']/node()"/>
        </bodymatter>
      </book>
    </dtbook>
  </xsl:template>

  <!-- Attributes that mean the same in dtbook. -->
  <xsl:template name="common">
    <xsl:if test="@id"><xsl:attribute name="id"><xsl:value-of select="@id"/></xsl:attribute></xsl:if>
    <xsl:if test="@class"><xsl:attribute name="class"><xsl:value-of select="@class"/></xsl:attribute></xsl:if>
    <xsl:choose>
      <xsl:when test="@xml:lang"><xsl:attribute name="xml:lang"><xsl:value-of select="@xml:lang"/></xsl:attribute></xsl:when>
      <xsl:when test="@lang"><xsl:attribute name="xml:lang"><xsl:value-of select="@lang"/></xsl:attribute></xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- One template for every element, choosing by local name: patterns with predicates would make libxslt
       count each element's position among its siblings, which is quadratic in a long body. -->
  <xsl:template match="*">
    <xsl:variable name="name" select="local-name()"/>
    <xsl:variable name="classes" select="concat(' ', normalize-space(@class), ' ')"/>
    <xsl:choose>
      <!-- A page number of the printed book: a span of class "page-normal", "page-front" or "page-special". -->
      <xsl:when test="$name='span' and (contains($classes, ' page-normal ') or contains($classes, ' page-front ') or contains($classes, ' page-special '))">
        <pagenum>
          <xsl:if test="@id"><xsl:attribute name="id"><xsl:value-of select="@id"/></xsl:attribute></xsl:if>
          <xsl:attribute name="page">
            <xsl:choose>
              <xsl:when test="contains($classes, ' page-front ')">front</xsl:when>
              <xsl:when test="contains($classes, ' page-special ')">special</xsl:when>
              <xsl:otherwise>normal</xsl:otherwise>
            </xsl:choose>
          </xsl:attribute>
          <xsl:value-of select="normalize-space(.)"/>
        </pagenum>
      </xsl:when>
      <!-- Carried over under the same name. -->
      <xsl:when test="contains($kept, concat(' ', $name, ' '))">
        <xsl:element name="{$name}">
          <xsl:call-template name="common"/>
          <xsl:if test="($name='td' or $name='th') and @colspan"><xsl:attribute name="colspan"><xsl:value-of select="@colspan"/></xsl:attribute></xsl:if>
          <xsl:if test="($name='td' or $name='th') and @rowspan"><xsl:attribute name="rowspan"><xsl:value-of select="@rowspan"/></xsl:attribute></xsl:if>
          <xsl:apply-templates/>
        </xsl:element>
      </xsl:when>
      <!-- Lists keep the attributes the list conversion reads. -->
      <xsl:when test="$name='ul' or $name='ol'">
        <xsl:element name="{$name}">
          <xsl:call-template name="common"/>
          <xsl:if test="@type"><xsl:attribute name="type"><xsl:value-of select="@type"/></xsl:attribute></xsl:if>
          <xsl:if test="@start"><xsl:attribute name="start"><xsl:value-of select="@start"/></xsl:attribute></xsl:if>
          <xsl:apply-templates/>
        </xsl:element>
      </xsl:when>
      <!-- Presentational forms of emphasis. -->
      <xsl:when test="$name='b'">
        <strong><xsl:call-template name="common"/><xsl:apply-templates/></strong>
      </xsl:when>
      <xsl:when test="$name='i' or $name='u'">
        <em><xsl:call-template name="common"/><xsl:apply-templates/></em>
      </xsl:when>
      <xsl:when test="$name='a'">
        <a>
          <xsl:call-template name="common"/>
          <xsl:if test="@href"><xsl:attribute name="href"><xsl:value-of select="@href"/></xsl:attribute></xsl:if>
          <xsl:apply-templates/>
        </a>
      </xsl:when>
      <xsl:when test="$name='img'">
        <img src="{@src}" alt="{@alt}">
          <xsl:call-template name="common"/>
          <xsl:if test="@width"><xsl:attribute name="width"><xsl:value-of select="@width"/></xsl:attribute></xsl:if>
          <xsl:if test="@height"><xsl:attribute name="height"><xsl:value-of select="@height"/></xsl:attribute></xsl:if>
        </img>
      </xsl:when>
      <xsl:when test="$name='br'">
        <br><xsl:call-template name="common"/></br>
      </xsl:when>
      <!-- Content that is not text of the book. -->
      <xsl:when test="contains($dropped, concat(' ', $name, ' '))"/>
      <!-- Any other element gives its content to its parent. -->
      <xsl:otherwise>
        <xsl:apply-templates/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="comment() | processing-instruction()"/>

  <xsl:template match="text()">
    <xsl:value-of select="."/>
  </xsl:template>
</xsl:stylesheet>
