<?xml version="1.0" encoding="UTF-8"?>
<!-- Import of cleaned XHTML into dtbook. The HTML headings, lists, images and line breaks keep their
     names: the import renames lists, wraps images and adds levels afterwards. Elements of the page layout
     that have no meaning in a book (font, center, script, style, forms) give up their content or vanish.
     The root is written as a plain "<dtbook" start tag of version 1.1.0: the import adds the namespace and
     the dtbook 1.1.0 document type to that text. Elements are matched by local name, so XHTML with or without its namespace imports alike. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes" encoding="UTF-8" indent="no"/>

  <xsl:variable name="title" select="normalize-space(/*[local-name()='html']/*[local-name()='head']/*[local-name()='title'])"/>

  <xsl:template match="/">
    <dtbook version="1.1.0">
      <head>
        <title><xsl:value-of select="$title"/></title>
        <meta name="dc:Title" content="{$title}"/>
      </head>
      <book>
        <xsl:if test="$title != ''">
          <frontmatter>
            <doctitle><xsl:value-of select="$title"/></doctitle>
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

  <!-- Elements carried over under the same name. -->
  <xsl:template match="*[local-name()='h1' or local-name()='h2' or local-name()='h3' or local-name()='h4'
                       or local-name()='h5' or local-name()='h6' or local-name()='p' or local-name()='li'
                       or local-name()='em' or local-name()='strong' or local-name()='blockquote'
                       or local-name()='div' or local-name()='span' or local-name()='sub' or local-name()='sup'
                       or local-name()='dl' or local-name()='dt' or local-name()='dd' or local-name()='table'
                       or local-name()='caption' or local-name()='tr' or local-name()='th' or local-name()='td'
                       or local-name()='thead' or local-name()='tbody' or local-name()='tfoot'
                       or local-name()='abbr' or local-name()='acronym' or local-name()='cite'
                       or local-name()='code' or local-name()='kbd' or local-name()='q' or local-name()='samp'
                       or local-name()='pre' or local-name()='address' or local-name()='dfn'
                       or local-name()='var' or local-name()='bdo']">
    <xsl:element name="{local-name()}">
      <xsl:call-template name="common"/>
      <xsl:if test="(local-name()='td' or local-name()='th') and @colspan"><xsl:attribute name="colspan"><xsl:value-of select="@colspan"/></xsl:attribute></xsl:if>
      <xsl:if test="(local-name()='td' or local-name()='th') and @rowspan"><xsl:attribute name="rowspan"><xsl:value-of select="@rowspan"/></xsl:attribute></xsl:if>
      <xsl:apply-templates/>
    </xsl:element>
  </xsl:template>

  <!-- Lists keep the attributes the list conversion reads. -->
  <xsl:template match="*[local-name()='ul' or local-name()='ol']">
    <xsl:element name="{local-name()}">
      <xsl:call-template name="common"/>
      <xsl:if test="@type"><xsl:attribute name="type"><xsl:value-of select="@type"/></xsl:attribute></xsl:if>
      <xsl:if test="@start"><xsl:attribute name="start"><xsl:value-of select="@start"/></xsl:attribute></xsl:if>
      <xsl:apply-templates/>
    </xsl:element>
  </xsl:template>

  <!-- Presentational forms of emphasis. -->
  <xsl:template match="*[local-name()='b']">
    <strong><xsl:call-template name="common"/><xsl:apply-templates/></strong>
  </xsl:template>
  <xsl:template match="*[local-name()='i' or local-name()='u']">
    <em><xsl:call-template name="common"/><xsl:apply-templates/></em>
  </xsl:template>

  <xsl:template match="*[local-name()='a']">
    <a>
      <xsl:call-template name="common"/>
      <xsl:if test="@href"><xsl:attribute name="href"><xsl:value-of select="@href"/></xsl:attribute></xsl:if>
      <xsl:apply-templates/>
    </a>
  </xsl:template>

  <xsl:template match="*[local-name()='img']">
    <img src="{@src}" alt="{@alt}">
      <xsl:call-template name="common"/>
      <xsl:if test="@width"><xsl:attribute name="width"><xsl:value-of select="@width"/></xsl:attribute></xsl:if>
      <xsl:if test="@height"><xsl:attribute name="height"><xsl:value-of select="@height"/></xsl:attribute></xsl:if>
    </img>
  </xsl:template>

  <xsl:template match="*[local-name()='br']">
    <br><xsl:call-template name="common"/></br>
  </xsl:template>

  <xsl:template match="*[local-name()='hr']"/>

  <!-- Content that is not text of the book. -->
  <xsl:template match="*[local-name()='script' or local-name()='style' or local-name()='noscript'
                       or local-name()='object' or local-name()='embed' or local-name()='applet'
                       or local-name()='iframe' or local-name()='form' or local-name()='input'
                       or local-name()='select' or local-name()='textarea' or local-name()='button'
                       or local-name()='map' or local-name()='area' or local-name()='head']"/>

  <!-- Any other element gives its content to its parent. -->
  <xsl:template match="*">
    <xsl:apply-templates/>
  </xsl:template>

  <xsl:template match="comment() | processing-instruction()"/>

  <xsl:template match="text()">
    <xsl:value-of select="."/>
  </xsl:template>
</xsl:stylesheet>
