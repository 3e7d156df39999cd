// A code editor for PowerShell scripts (CodeMirror), in the page's colour scheme.
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import {
  bracketMatching,
  HighlightStyle,
  indentOnInput,
  StreamLanguage,
  syntaxHighlighting,
} from '@codemirror/language';
import { powerShell } from '@codemirror/legacy-modes/mode/powershell';
import { Compartment, EditorState } from '@codemirror/state';
import {
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
  placeholder as placeholderText,
} from '@codemirror/view';
import { Input, useComputedColorScheme } from '@mantine/core';
import { tags } from '@lezer/highlight';
import { useEffect, useId, useRef } from 'react';

const powerShellLanguage = StreamLanguage.define(powerShell);

const palettes = {
  dark: {
    keyword: '#c792ea',
    string: '#c3e88d',
    comment: '#7f8aa3',
    variable: '#82aaff',
    builtin: '#ffcb6b',
    number: '#f78c6c',
    invalid: '#ff5370',
  },
  light: {
    keyword: '#7b30d0',
    string: '#2f7d32',
    comment: '#6a7287',
    variable: '#1a5fd6',
    builtin: '#a15c00',
    number: '#c24e1c',
    invalid: '#d32f2f',
  },
};

function highlightStyle(scheme: 'dark' | 'light'): HighlightStyle {
  const colors = palettes[scheme];
  return HighlightStyle.define([
    { tag: tags.keyword, color: colors.keyword, fontWeight: '600' },
    { tag: [tags.string, tags.special(tags.string)], color: colors.string },
    { tag: tags.comment, color: colors.comment, fontStyle: 'italic' },
    { tag: tags.variableName, color: colors.variable },
    { tag: tags.standard(tags.variableName), color: colors.builtin },
    { tag: tags.number, color: colors.number },
    { tag: tags.invalid, color: colors.invalid },
  ]);
}

const editorTheme = EditorView.theme({
  '&': {
    fontSize: 'var(--mantine-font-size-sm)',
    border: '1px solid var(--mantine-color-default-border)',
    borderRadius: 'var(--mantine-radius-md)',
    backgroundColor: 'var(--mantine-color-body)',
    overflow: 'hidden',
  },
  '&.cm-focused': { outline: '1px solid var(--mantine-primary-color-filled)' },
  '.cm-scroller': { fontFamily: 'var(--mantine-font-family-monospace)', minHeight: 'var(--code-editor-min-height)' },
  '.cm-gutters': {
    backgroundColor: 'var(--mantine-color-default-hover)',
    color: 'var(--mantine-color-dimmed)',
    borderRight: '1px solid var(--mantine-color-default-border)',
  },
  '.cm-activeLine, .cm-activeLineGutter': { backgroundColor: 'var(--mantine-color-default-hover)' },
  '.cm-content': { caretColor: 'var(--mantine-color-text)' },
  '.cm-cursor': { borderLeftColor: 'var(--mantine-color-text)' },
});

interface Props {
  label: string;
  value: string;
  onChange: (value: string) => void;
  readOnly?: boolean;
  placeholder?: string;
  minHeight?: number;
}

export function CodeEditor({ label, value, onChange, readOnly = false, placeholder = '', minHeight = 260 }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const compartments = useRef({ readOnly: new Compartment(), highlight: new Compartment() });
  const latestChange = useRef(onChange);
  const labelId = useId();
  const scheme = useComputedColorScheme('dark');
  // The first render's settings; later changes arrive through the effects below.
  const initial = useRef({ value, readOnly, scheme, placeholder });

  useEffect(() => {
    latestChange.current = onChange;
  });

  useEffect(() => {
    const { readOnly: readOnlyPart, highlight } = compartments.current;
    const start = initial.current;
    const editor = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: start.value,
        extensions: [
          lineNumbers(),
          highlightActiveLineGutter(),
          highlightActiveLine(),
          drawSelection(),
          history(),
          indentOnInput(),
          bracketMatching(),
          keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
          powerShellLanguage,
          highlight.of(syntaxHighlighting(highlightStyle(start.scheme))),
          readOnlyPart.of([EditorState.readOnly.of(start.readOnly), EditorView.editable.of(!start.readOnly)]),
          placeholderText(start.placeholder),
          editorTheme,
          EditorView.contentAttributes.of({ 'aria-labelledby': labelId, 'aria-multiline': 'true', role: 'textbox' }),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) latestChange.current(update.state.doc.toString());
          }),
        ],
      }),
    });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
  }, [labelId]);

  // A value set from outside (a loaded script, the switch clearing the code) replaces the text.
  useEffect(() => {
    const editor = view.current;
    if (!editor || editor.state.doc.toString() === value) return;
    editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: value } });
  }, [value]);

  useEffect(() => {
    view.current?.dispatch({
      effects: compartments.current.readOnly.reconfigure([
        EditorState.readOnly.of(readOnly),
        EditorView.editable.of(!readOnly),
      ]),
    });
  }, [readOnly]);

  useEffect(() => {
    view.current?.dispatch({
      effects: compartments.current.highlight.reconfigure(syntaxHighlighting(highlightStyle(scheme))),
    });
  }, [scheme]);

  return (
    <Input.Wrapper label={label} labelProps={{ id: labelId }}>
      <div
        ref={host}
        data-testid="code-editor"
        style={{ ['--code-editor-min-height' as string]: `${minHeight}px`, marginTop: 4 }}
      />
    </Input.Wrapper>
  );
}
