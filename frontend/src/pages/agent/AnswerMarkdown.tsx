import { Anchor, Text, Typography } from '@mantine/core';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { isWebLink } from '../../agent/composer';
import { ExternalLink } from '../../components/ExternalLink';
import classes from './OlviAgentPage.module.css';

// Raw HTML in an answer stays text (react-markdown never injects it); only web addresses
// become links, and they leave the program through the system browser.
const components: Components = {
  a: ({ href, children }) =>
    isWebLink(href) ? (
      <ExternalLink href={href.trim()}>{children}</ExternalLink>
    ) : (
      <Anchor component="span" underline="never" c="inherit">
        {children}
      </Anchor>
    ),
  img: ({ alt }) => (alt ? <Text span>{alt}</Text> : null),
};

/** An answer's text written in Markdown. */
export function AnswerMarkdown({ text }: { text: string }) {
  return (
    <Typography className={classes.markdown} p={0}>
      <Markdown remarkPlugins={[remarkGfm]} components={components}>
        {text}
      </Markdown>
    </Typography>
  );
}
