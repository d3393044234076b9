<?xml version="1.0" encoding="UTF-8"?>
<!--
  The text and braille views' HTML of a dtbook text segment: the head and the part of the book around the
  current text element. Installed twice, as "dtb2005html.xsl" (dtbook 2005, in its namespace) and as
  "dtb2html.xsl" (older dtbook, without a namespace); every pattern names both forms.

  What the views rely on:
  - every element keeps the "id" of the dtbook element it comes from (the views select by it), and its
    "smilref" (a click on the text moves playback to that par);
  - the stylesheet link is written href="twk_base.css", which the program points at the installed file;
  - only HTML and CSS that Qt's rich-text engine renders (no display, float or position).
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:dtb="http://www.daisy.org/z3986/2005/dtbook/" exclude-result-prefixes="dtb">

  <xsl:output method="html" encoding="UTF-8" indent="no"/>

  <xsl:template match="/">
    <xsl:apply-templates select="*"/>
  </xsl:template>

  <xsl:template match="dtb:dtbook | dtbook">
    <html>
      <head>
        <title>
          <xsl:value-of select="normalize-space((dtb:head/dtb:title | head/title
                                | dtb:head/dtb:meta[@name = 'dc:Title']/@content
                                | head/meta[@name = 'dc:Title']/@content)[1])"/>
        </title>
        <link rel="stylesheet" type="text/css" href="twk_base.css"/>
      </head>
      <body>
        <xsl:apply-templates select="dtb:book | book"/>
      </body>
    </html>
  </xsl:template>

  <!-- The id of the source element and a class for the stylesheet: the element's own class, else its name. -->
  <xsl:template name="id-and-class">
    <xsl:copy-of select="@id | @smilref"/>
    <xsl:attribute name="class">
      <xsl:choose>
        <xsl:when test="normalize-space(@class)"><xsl:value-of select="normalize-space(@class)"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="local-name()"/></xsl:otherwise>
      </xsl:choose>
    </xsl:attribute>
  </xsl:template>

  <!-- Blocks that group other blocks. -->
  <xsl:template match="dtb:book | book | dtb:frontmatter | frontmatter | dtb:bodymatter | bodymatter
                       | dtb:rearmatter | rearmatter | dtb:level | level | dtb:level1 | level1 | dtb:level2 | level2
                       | dtb:level3 | level3 | dtb:level4 | level4 | dtb:level5 | level5 | dtb:level6 | level6
                       | dtb:div | div | dtb:linegroup | linegroup | dtb:poem | poem | dtb:sidebar | sidebar
                       | dtb:note | note | dtb:annotation | annotation | dtb:prodnote | prodnote
                       | dtb:epigraph | epigraph | dtb:imggroup | imggroup | dtb:notice | notice
                       | dtb:address | address | dtb:line | line | dtb:byline | byline | dtb:dateline | dateline">
    <div>
      <xsl:call-template name="id-and-class"/>
      <xsl:apply-templates/>
    </div>
  </xsl:template>

  <xsl:template match="dtb:doctitle | doctitle">
    <h1>
      <xsl:call-template name="id-and-class"/>
      <xsl:apply-templates/>
    </h1>
  </xsl:template>

  <xsl:template match="dtb:p | p | dtb:docauthor | docauthor | dtb:covertitle | covertitle
                       | dtb:bridgehead | bridgehead">
    <p>
      <xsl:call-template name="id-and-class"/>
      <xsl:apply-templates/>
    </p>
  </xsl:template>

  <xsl:template match="dtb:h1 | h1 | dtb:h2 | h2 | dtb:h3 | h3 | dtb:h4 | h4 | dtb:h5 | h5 | dtb:h6 | h6">
    <xsl:element name="{local-name()}">
      <xsl:copy-of select="@id | @smilref"/>
      <xsl:apply-templates/>
    </xsl:element>
  </xsl:template>

  <!-- A heading of a level without a number: as deep as the levels around it; elsewhere (a list, a sidebar)
       a paragraph of its own. -->
  <xsl:template match="dtb:levelhd | levelhd | dtb:hd | hd">
    <xsl:variable name="depth" select="count(ancestor::dtb:level | ancestor::level)"/>
    <xsl:choose>
      <xsl:when test="parent::dtb:level or parent::level">
        <xsl:element name="h{substring('123456', 1 + ($depth &gt; 6) * 5 + ($depth &lt;= 6) * ($depth - 1), 1)}">
          <xsl:copy-of select="@id | @smilref"/>
          <xsl:apply-templates/>
        </xsl:element>
      </xsl:when>
      <xsl:otherwise>
        <p>
          <xsl:call-template name="id-and-class"/>
          <xsl:apply-templates/>
        </p>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A page number between blocks is a line of its own; inside running text it stays inline. -->
  <xsl:template match="dtb:pagenum | pagenum">
    <xsl:choose>
      <xsl:when test="../text()[normalize-space()]">
        <span>
          <xsl:call-template name="id-and-class"/>
          <xsl:apply-templates/>
        </span>
      </xsl:when>
      <xsl:otherwise>
        <p>
          <xsl:copy-of select="@id | @smilref"/>
          <xsl:attribute name="class">pagenum</xsl:attribute>
          <xsl:apply-templates/>
        </p>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="dtb:blockquote | blockquote | dtb:pre | pre | dtb:em | em | dtb:strong | strong
                       | dtb:sub | sub | dtb:sup | sup | dtb:code | code | dtb:kbd | kbd | dtb:samp | samp
                       | dtb:dl | dl | dtb:dt | dt | dtb:dd | dd | dtb:li | li | dtb:tr | tr
                       | dtb:thead | thead | dtb:tbody | tbody | dtb:tfoot | tfoot">
    <xsl:element name="{local-name()}">
      <xsl:copy-of select="@id | @smilref"/>
      <xsl:apply-templates/>
    </xsl:element>
  </xsl:template>

  <xsl:template match="dtb:br | br | dtb:hr | hr">
    <xsl:element name="{local-name()}">
      <xsl:copy-of select="@id | @smilref"/>
    </xsl:element>
  </xsl:template>

  <xsl:template match="dtb:list | list">
    <xsl:element name="{substring('ulol', 1 + 2 * (@type = 'ol'), 2)}">
      <xsl:call-template name="id-and-class"/>
      <xsl:if test="@type = 'pl'">
        <xsl:attribute name="class">pl</xsl:attribute>
      </xsl:if>
      <xsl:apply-templates/>
    </xsl:element>
  </xsl:template>

  <xsl:template match="dtb:table | table">
    <xsl:apply-templates select="dtb:caption | caption"/>
    <table border="1" cellspacing="0" cellpadding="4">
      <xsl:copy-of select="@id | @smilref"/>
      <xsl:apply-templates select="node()[not(self::dtb:caption or self::caption)]"/>
    </table>
  </xsl:template>

  <xsl:template match="dtb:caption | caption">
    <p>
      <xsl:call-template name="id-and-class"/>
      <xsl:apply-templates/>
    </p>
  </xsl:template>

  <xsl:template match="dtb:td | td | dtb:th | th">
    <xsl:element name="{local-name()}">
      <xsl:copy-of select="@id | @smilref | @colspan | @rowspan"/>
      <xsl:apply-templates/>
    </xsl:element>
  </xsl:template>

  <xsl:template match="dtb:col | col | dtb:colgroup | colgroup"/>

  <xsl:template match="dtb:a | a">
    <a>
      <xsl:copy-of select="@id | @smilref | @href"/>
      <xsl:apply-templates/>
    </a>
  </xsl:template>

  <!-- A reference to a note or an annotation links to it. -->
  <xsl:template match="dtb:noteref | noteref | dtb:annoref | annoref">
    <a>
      <xsl:copy-of select="@id | @smilref"/>
      <xsl:attribute name="class"><xsl:value-of select="local-name()"/></xsl:attribute>
      <xsl:if test="normalize-space(@idref)">
        <xsl:attribute name="href">
          <xsl:if test="not(starts-with(@idref, '#'))">#</xsl:if>
          <xsl:value-of select="@idref"/>
        </xsl:attribute>
      </xsl:if>
      <sup><xsl:apply-templates/></sup>
    </a>
  </xsl:template>

  <xsl:template match="dtb:img | img">
    <img>
      <xsl:copy-of select="@id | @src | @alt | @width | @height"/>
    </img>
  </xsl:template>

  <!-- Everything else in running text (sent, w, span, abbr, acronym, cite, q, dfn, lic, linenum, ...). -->
  <xsl:template match="*">
    <span>
      <xsl:call-template name="id-and-class"/>
      <xsl:apply-templates/>
    </span>
  </xsl:template>

</xsl:stylesheet>
