// The About section: the version, the update check or install, and the contact row.
import { useEffect } from "preact/hooks";
import type { Translate } from "../i18n/translator";
import { ignore } from "../lib/ignore";
import { useStore } from "../lib/store";
import type { AboutStore } from "./about_store";
import { Row, Section, SMALL_BUTTON } from "./Row";

export interface Props {
  store: AboutStore;
  tr: Translate;
  openContact: () => Promise<void>;
}

export function AboutSection({ store, tr, openContact }: Props) {
  const view = useStore(store);
  useEffect(() => store.loadVersion(), [store]);
  const status = store.status();
  const canInstall = view.check?.update_available === true;
  return (
    <Section title={tr("section.about")} testId="section-about">
      <Row label={tr("about.version")} testId="row-version">
        <span data-testid="about-version" class="text-[12px] text-[var(--text-dim)] tabular-nums">
          {view.version === null ? "" : `v${view.version}`}
        </span>
      </Row>
      <Row
        label={tr("about.check")}
        sub={status && <span data-testid="about-status">{tr(status.key, status.v === undefined ? undefined : { v: status.v })}</span>}
        testId="row-update"
      >
        {canInstall ? (
          <button
            type="button"
            data-testid="about-install"
            disabled={view.installing}
            onClick={() => void store.install()}
            class="rounded-md bg-[var(--accent)] px-2.5 py-1 text-[12px] text-white disabled:opacity-50"
          >
            {view.installing ? tr("about.installing") : tr("about.install")}
          </button>
        ) : (
          <button
            type="button"
            data-testid="about-check"
            disabled={view.checking}
            onClick={() => void store.check()}
            class={SMALL_BUTTON}
          >
            {view.checking ? tr("about.checking") : tr("about.check")}
          </button>
        )}
      </Row>
      <Row label={tr("about.contact")} sub={tr("about.contact.sub")} testId="row-contact">
        <button type="button" data-testid="about-write" class={SMALL_BUTTON} onClick={() => void openContact().catch(ignore)}>
          {`${tr("about.write")} ✉️`}
        </button>
      </Row>
    </Section>
  );
}
